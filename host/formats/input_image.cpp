// Which reader an input goes to, by its first bytes, and each reader's plan as the input's pages.
#include "host/formats/input_image.h"

#include <cstring>

#include "host/formats/bmp/bmp_reader.h"
#include "host/formats/image_signature.h"
#include "host/formats/jpeg/jpeg_decoder.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_resolution.h"
#include "host/formats/png/png_reader.h"
#include "host/formats/tiff/tiff_directory.h"

namespace {

// The CgBI variant of PNG (a CgBI chunk first, the image data deflated raw and premultiplied),
// which no PNG decoder reads.
bool IsCgbiPng(const std::vector<uint8_t>& bytes) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() >= 16 && std::memcmp(bytes.data(), kSignature, 8) == 0 &&
         std::memcmp(bytes.data() + 12, "CgBI", 4) == 0;
}

PagePlan PageOf(uint32_t width, uint32_t height, SampleLayout layout, bool alpha, bool grey) {
  PagePlan page;
  page.width = width;
  page.height = height;
  page.layout = layout;
  page.alpha = alpha;
  page.grey = grey;
  return page;
}

// A PNG is planned from its own chunks and decoded through libpng, the same on every system.
DecodeResult PlanPng(const std::vector<uint8_t>& bytes, InputImage* input) {
  if (IsCgbiPng(bytes)) return ResultOf(DecodeStatus::Unsupported, "CgBI");
  PngPixelPlan png;
  if (!PlanPngPixels(bytes.data(), bytes.size(), &png)) return ResultOf(DecodeStatus::Damaged);
  input->pages.assign(1, PageOf(png.width, png.height, png.layout, png.alpha, png.grey));
  // Pixels a metre; a unit of none states only the pixels' aspect, no resolution.
  if (png.resolutionUnit == 1) {
    input->dpiX = png.perUnitX * 0.0254;
    input->dpiY = png.perUnitY * 0.0254;
  }
  return {};
}

// A BMP is read by the host's own reader, which knows every common form (bit fields with alpha,
// 32-bit alpha under a version 3 header) and bounds what a header claims.
DecodeResult PlanBmpPage(const std::vector<uint8_t>& bytes, InputImage* input) {
  BmpPixelPlan bmp;
  const DecodeStatus status = PlanBmp(bytes.data(), bytes.size(), &bmp);
  if (status != DecodeStatus::Decoded) return ResultOf(status, bmp.unsupported);
  input->pages.assign(1, PageOf(bmp.width, bmp.height, bmp.layout, bmp.alpha, bmp.grey));
  input->pages[0].deeper = bmp.deeper;
  input->dpiX = bmp.dpiX;
  input->dpiY = bmp.dpiY;
  return {};
}

// A TIFF is planned by libtiff: every page of its chain, its tags with it.
DecodeResult PlanTiff(const std::vector<uint8_t>& bytes, const ImageLimits& limits, InputImage* input) {
  auto tiff = std::make_shared<TiffInput>();
  DecodeResult opened = OpenTiff(bytes.data(), bytes.size(), limits, tiff.get());
  if (opened.status != DecodeStatus::Decoded) return opened;
  for (const TiffPagePlan& page : tiff->pages) {
    input->pages.push_back(PageOf(page.width, page.height, page.layout, page.alpha, page.grey));
    input->pages.back().cmyk = page.cmyk;
    input->pages.back().deeper = page.deeper;
  }
  if (!TiffResolutionDpi(tiff->pages[0].tags, &input->dpiX, &input->dpiY)) input->dpiX = input->dpiY = 0;
  input->tiff = std::move(tiff);
  return {};
}

// A JPEG is planned from its header and decoded by libjpeg-turbo, the same on every system.
DecodeResult PlanJpeg(const std::vector<uint8_t>& bytes, InputImage* input) {
  JpegInfo& info = input->jpeg;
  DecodeResult read;
  read.status = ReadJpegInfo(bytes.data(), bytes.size(), &info, &read.detail);
  if (read.status != DecodeStatus::Decoded) return read;
  PagePlan page;
  if (!JpegLayoutOf(info, &page.layout)) return ResultOf(DecodeStatus::Unsupported);
  page.width = info.width;
  page.height = info.height;
  page.cmyk = info.cmyk;
  page.grey = page.layout == SampleLayout::Grey8;
  input->pages.assign(1, page);
  JpegResolution resolution;
  if (StatedJpegResolution(info, &resolution)) {
    input->dpiX = resolution.x;
    input->dpiY = resolution.y;
    input->unitless = resolution.unitless;
  }
  return {};
}

DecodeResult PlanPages(const std::vector<uint8_t>& bytes, const ImageLimits& limits, InputImage* input) {
  switch (input->format) {
    case ImageFormat::Png: return PlanPng(bytes, input);
    case ImageFormat::Bmp: return PlanBmpPage(bytes, input);
    case ImageFormat::Tiff: return PlanTiff(bytes, limits, input);
    case ImageFormat::Jpeg: return PlanJpeg(bytes, input);
    default: return ResultOf(DecodeStatus::UnknownFormat);
  }
}

ImageFormat FormatOfSignature(ImageSignature signature) {
  switch (signature) {
    case ImageSignature::Png: return ImageFormat::Png;
    case ImageSignature::Jpeg: return ImageFormat::Jpeg;
    case ImageSignature::Tiff: return ImageFormat::Tiff;
    case ImageSignature::Bmp: return ImageFormat::Bmp;
    default: return ImageFormat::Unknown;
  }
}

}  // namespace

ImageFormat FormatOfPath(const std::wstring& path) { return FormatOfSignature(FormatNamedBy(path)); }

std::wstring FormatNameOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return FormatName(ImageSignature::Png);
    case ImageFormat::Jpeg: return FormatName(ImageSignature::Jpeg);
    case ImageFormat::Tiff: return FormatName(ImageSignature::Tiff);
    case ImageFormat::Bmp: return FormatName(ImageSignature::Bmp);
    default: return L"";
  }
}

DecodeResult OpenInputImage(const std::vector<uint8_t>& bytes, const ImageLimits& limits, InputImage* input) {
  *input = InputImage{};
  if (bytes.size() > 0xFFFFFFFFu) return ResultOf(DecodeStatus::TooLarge);
  input->format = FormatOfSignature(SignatureOf(bytes.data(), bytes.size()));
  input->bytes = &bytes;
  return PlanPages(bytes, limits, input);
}

DecodeResult DecodePage(const InputImage& input, size_t index, const ImageLimits& limits, HostImage* image,
                        bool* repaired) {
  *repaired = false;
  const std::vector<uint8_t>& bytes = *input.bytes;
  switch (input.format) {
    case ImageFormat::Png: return ResultOf(DecodePng(bytes.data(), bytes.size(), limits, image));
    case ImageFormat::Bmp: return ResultOf(DecodeBmp(bytes.data(), bytes.size(), limits, image));
    case ImageFormat::Tiff: return DecodeTiffPage(*input.tiff, index, image);
    case ImageFormat::Jpeg: {
      DecodeResult decoded;
      long warnings = 0;
      decoded.status = DecodeJpeg(bytes.data(), bytes.size(), limits, image, &decoded.detail, &warnings);
      *repaired = warnings > 0;
      return decoded;
    }
    default: return ResultOf(DecodeStatus::UnknownFormat);
  }
}
