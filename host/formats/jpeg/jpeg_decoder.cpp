// Decoding through libjpeg-turbo: the header read and checked first, the pixel buffer taken, then
// the scanlines read into its rows; every library call in a function that holds nothing a
// longjmp would skip.
#include "host/formats/jpeg/jpeg_decoder.h"

#include <cstring>
#include <new>
#include <vector>

#include "host/formats/jpeg/jpeg_library.h"

namespace {

struct Decoding {
  jpeg_decompress_struct cinfo;
  JpegTrap trap;
  ScanLimit scans;
};

bool StartDecoding(Decoding* d, const uint8_t* file, size_t size, const ImageLimits& limits) {
  d->cinfo.err = InstallTrap(&d->trap);
  if (setjmp(d->trap.jump)) return false;
  return OpenAndReadHeader(&d->cinfo, &d->trap, &d->scans, file, size, limits);
}

// CMYK samples as the file holds them, inverted as Adobe's encoders write them (ImageMagick
// takes every CMYK JPEG so), to RGB: (1 - c)(1 - k) of the uninverted values, rounded.
void CmykRowToBgr(const uint8_t* cmyk, uint32_t width, uint8_t* bgr) {
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    unsigned k = cmyk[3];
    bgr[0] = static_cast<uint8_t>((cmyk[2] * k + 127) / 255);
    bgr[1] = static_cast<uint8_t>((cmyk[1] * k + 127) / 255);
    bgr[2] = static_cast<uint8_t>((cmyk[0] * k + 127) / 255);
  }
}

// Rows told of at a time: a wake-up a row would cost more than the row.
const JDIMENSION kRowsTold = 16;

uint8_t* RowOf(HostImage* image, const DecodedRows* told, JDIMENSION row) {
  return told != nullptr && told->rowFor != nullptr ? told->rowFor(told->context, row)
                                                     : image->Row(static_cast<int32_t>(row));
}

// `cmykRow` is a row of 4 samples a pixel for CMYK, otherwise unused.
bool ReadScanlines(Decoding* d, HostImage* image, uint8_t* cmykRow, const DecodedRows* told) {
  if (setjmp(d->trap.jump)) return false;
  jpeg_start_decompress(&d->cinfo);
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    JDIMENSION row = d->cinfo.output_scanline;
    JSAMPROW target = cmykRow != nullptr ? cmykRow : RowOf(image, told, row);
    if (jpeg_read_scanlines(&d->cinfo, &target, 1) != 1) return false;
    if (cmykRow != nullptr) CmykRowToBgr(cmykRow, d->cinfo.output_width, RowOf(image, told, row));
    const JDIMENSION done = d->cinfo.output_scanline;
    if (told != nullptr && (done % kRowsTold == 0 || done == d->cinfo.output_height)) told->rowsDone(told->context, done);
  }
  jpeg_finish_decompress(&d->cinfo);
  return true;
}

DecodeStatus ClaimStatus(ClaimVerdict verdict) {
  switch (verdict) {
    case ClaimVerdict::BeyondFile: return DecodeStatus::BeyondFile;
    case ClaimVerdict::BeyondLimit: return DecodeStatus::BeyondLimit;
    default: return DecodeStatus::Decoded;
  }
}

DecodeStatus DecodeStarted(Decoding* d, size_t size, const ImageLimits& limits, HostImage* image, std::string* detail,
                         const DecodedRows* told) {
  JpegInfo info;
  info.components = d->cinfo.num_components;
  info.cmyk = d->cinfo.jpeg_color_space == JCS_CMYK || d->cinfo.jpeg_color_space == JCS_YCCK;
  info.arithmetic = d->cinfo.arith_code != 0;
  SampleLayout layout;
  if (!JpegLayoutOf(info, &layout)) return DecodeStatus::Unsupported;
  d->cinfo.out_color_space = info.cmyk ? JCS_CMYK : layout == SampleLayout::Grey8 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  d->cinfo.dct_method = JDCT_ISLOW;
  const uint32_t width = d->cinfo.image_width, height = d->cinfo.image_height;
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return DecodeStatus::TooLarge;
  const uint64_t pixelBytes = uint64_t{width} * height * BytesPerPixelOf(layout);
  DecodeStatus claim = ClaimStatus(CheckClaim(pixelBytes, size, JpegMostBytesPerByte(info, layout), limits));
  if (claim != DecodeStatus::Decoded) return claim;
  if (told != nullptr && told->rowFor != nullptr) {
    *image = HostImage{};
    image->width = static_cast<int32_t>(width);
    image->height = static_cast<int32_t>(height);
    image->layout = layout;
  } else if (!AllocatePixels(image, static_cast<int32_t>(width), static_cast<int32_t>(height), layout)) {
    return DecodeStatus::TooLarge;
  }
  std::vector<uint8_t> cmykRow(info.cmyk ? size_t{width} * 4 : 0);
  if (!ReadScanlines(d, image, info.cmyk ? cmykRow.data() : nullptr, told)) return StatusOfTrap(d->trap, detail);
  return DecodeStatus::Decoded;
}

}  // namespace

bool JpegLayoutOf(const JpegInfo& info, SampleLayout* layout) {
  if (info.components == 1) {
    *layout = SampleLayout::Grey8;
    return true;
  }
  if (info.components == 3 || (info.components == 4 && info.cmyk)) {
    *layout = SampleLayout::Bgr8;
    return true;
  }
  return false;
}

// Huffman coding: every block takes at least the code of its DC difference, one bit or more, in a
// sequential scan and in a progressive DC scan alike; the component of the largest sampling
// factors covers the whole picture, one block for each 64 pixels. So a coded byte holds at most 8
// blocks, 512 pixels (a flat 6000 x 4000 picture, optimised, comes to 2 bits a block). Arithmetic
// coding has no such floor: its coder drops the zero bytes that a run of likely decisions leaves
// at the end, so a flat picture of any size takes a header's bytes (20000 x 20000 in 128). There
// the bound is a choice: 4096 pixels a byte, 8 times Huffman's, far beyond any photograph's
// (a few pixels a byte), so that a file of kilobytes cannot claim gigabytes; only a near-flat
// picture of many megapixels in a few bytes is refused with it.
uint64_t JpegMostBytesPerByte(const JpegInfo& info, SampleLayout layout) {
  const uint64_t pixels = info.arithmetic ? 4096 : 512;
  return pixels * BytesPerPixelOf(layout);
}

namespace {

DecodeStatus Decode(const uint8_t* file, size_t size, const ImageLimits& limits, HostImage* image, std::string* detail,
                  long* warnings, const DecodedRows* told) {
  detail->clear();
  Decoding d;
  std::memset(&d, 0, sizeof d);
  DecodeStatus status;
  try {
    status = StartDecoding(&d, file, size, limits) ? DecodeStarted(&d, size, limits, image, detail, told)
                                                                 : StatusOfTrap(d.trap, detail);
  } catch (const std::bad_alloc&) {
    status = DecodeStatus::OutOfMemory;
  }
  jpeg_destroy_decompress(&d.cinfo);
  if (warnings != nullptr) *warnings = d.trap.warnings;
  return status;
}

}  // namespace

DecodeStatus DecodeJpeg(const uint8_t* file, size_t size, const ImageLimits& limits, HostImage* image,
                      std::string* detail, long* warnings) {
  const DecodeStatus status = Decode(file, size, limits, image, detail, warnings, nullptr);
  if (status != DecodeStatus::Decoded) *image = HostImage{};
  return status;
}

DecodeStatus DecodeJpegTelling(const uint8_t* file, size_t size, const ImageLimits& limits, HostImage* image,
                             std::string* detail, long* warnings, const DecodedRows& told) {
  return Decode(file, size, limits, image, detail, warnings, &told);
}
