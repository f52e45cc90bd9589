// Planning and decoding TIFF pages through libtiff. Samples are read strip by strip (or tile by
// tile) and placed into the HostImage's layout; what libtiff's own RGBA conversion handles better
// (CMYK, CIELab, YCbCr outside JPEG, old-style JPEG, LogLuv) goes through that.
#include "host/formats/tiff/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <system_error>
#include <thread>

#include "host/formats/jpeg_quality.h"
#include "host/formats/tiff/tiff_directory.h"
#include "host/formats/tiff/tiff_io.h"
#include "host/image/threads.h"

namespace {

// Adobe's DNG colour model, which libtiff does not name.
constexpr uint16_t kPhotometricLinearRaw = 34892;

DecodeResult Fail(DecodeStatus status, std::string detail = "", std::string feature = "") {
  return DecodeResult{status, std::move(detail), std::move(feature)};
}

DecodeResult Damaged(const TiffHandle& handle, const char* what) {
  return Fail(DecodeStatus::Damaged, handle.HadError() ? handle.Error() : what);
}

// The most decoded bytes one coded byte gives in each coding, so that the data's size bounds an
// honest claim: PackBits repeats a byte 128 times for two; an LZW code of 9 bits or more stands
// for at most 4096 bytes; Deflate's is zlib's bound; one fax code can stand for a whole row; a
// JPEG block of 64 samples takes at least a bit.
uint64_t MostPerCodedByte(uint16_t compression, uint64_t rowBytes) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_LZW: return 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return 8 * rowBytes + 8;
    default: return 4096;
  }
}

// Bytes the strips or tiles hold inside the file: the most their data can code.
uint64_t DataBytes(TIFF* tif, size_t size) {
  uint64_t total = 0;
  const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (uint32_t s = 0; s < count && total < size; ++s) {
    int error = 0;
    const uint64_t at = TIFFGetStrileOffsetWithErr(tif, s, &error);
    const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, s, &error);
    if (error != 0 || at >= size) continue;
    total += std::min<uint64_t>(bytes, size - at);
  }
  // Old-style JPEG may keep its data outside the strips: the whole file bounds it then.
  return total == 0 ? size : std::min<uint64_t>(total, size);
}

bool DirectSamples(uint16_t photometric, uint16_t compression) {
  if (compression == COMPRESSION_OJPEG) return false;
  return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ||
         photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_PALETTE ||
         (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG);
}

int BaseChannels(uint16_t photometric, TIFF* tif) {
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_LOGL: return 1;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inks = 4;
      TIFFGetFieldDefaulted(tif, TIFFTAG_NUMBEROFINKS, &inks);
      return inks;
    }
    default: return 3;
  }
}

// What libtiff's RGBA conversion refused, as a feature: its depth, its colour model, or
// libtiff's reason.
std::string RgbaFeature(TIFF* tif, const TiffPagePlan& p, const char* reason) {
  if (p.bits != 1 && p.bits != 2 && p.bits != 4 && p.bits != 8 && p.bits != 16) return std::to_string(p.bits) + "-bit samples";
  switch (p.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV: return reason;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inks = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
      return inks == INKSET_CMYK ? reason : "inks other than CMYK";
    }
    case PHOTOMETRIC_MASK: return "colour model mask";
    case PHOTOMETRIC_ICCLAB: return "colour model ICCLab";
    case PHOTOMETRIC_ITULAB: return "colour model ITULab";
    case PHOTOMETRIC_CFA: return "colour model CFA";
    case kPhotometricLinearRaw: return "colour model LinearRaw";
    default: return "colour model #" + std::to_string(p.photometric);
  }
}

DecodeResult PlanPage(TIFF* tif, const TiffHandle& handle, const uint8_t* bytes, size_t size,
                     const ImageLimits& limits, TiffPagePlan* p) {
  uint16_t extraCount = 0;
  uint16_t* extraKinds = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p->width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p->height) ||
      p->width == 0 || p->height == 0) {
    return Damaged(handle, "a page without a size");
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p->bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p->samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p->sampleFormat);
  uint16_t format = 0;
  p->sampleFormatStated = TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format) != 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p->planar);
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &p->tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &p->tileHeight);
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p->compression);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p->photometric)) return Damaged(handle, "a page without a colour model");
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
  if (!ReadsTiffCompression(p->compression)) return Fail(DecodeStatus::Unsupported, TiffCompressionName(p->compression));
  if (p->sampleFormat == SAMPLEFORMAT_IEEEFP) {
    return Fail(DecodeStatus::Unsupported, "", std::to_string(p->bits) + "-bit floating-point samples");
  }
  if (p->sampleFormat != SAMPLEFORMAT_UINT && p->sampleFormat != SAMPLEFORMAT_INT && p->sampleFormat != SAMPLEFORMAT_VOID) {
    return Fail(DecodeStatus::Unsupported, "", "complex samples");
  }
  if (p->compression == COMPRESSION_LZW || p->compression == COMPRESSION_ADOBE_DEFLATE ||
      p->compression == COMPRESSION_DEFLATE) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &p->predictor);
    uint16_t stated = 0;
    p->predictorStated = TIFFGetField(tif, TIFFTAG_PREDICTOR, &stated) != 0;
  }
  TIFFGetField(tif, TIFFTAG_FILLORDER, &p->fillOrder);
  if (!TIFFIsTiled(tif)) TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &p->rowsPerStrip);
  const int base = BaseChannels(p->photometric, tif);
  const int extra = static_cast<int>(p->samples) - base;
  if (extra < 0) return Damaged(handle, "fewer samples than its colour model has");
  if (extra > 1) return Fail(DecodeStatus::Unsupported, "", std::to_string(extra) + " extra samples");
  // Any extra sample is alpha, as ImageMagick takes it, one of no stated meaning too (a TIFF
  // written back says so again); associated alpha is divided out.
  p->alpha = extra == 1;
  const uint16_t kind = extraCount >= 1 && extraKinds != nullptr ? extraKinds[0] : EXTRASAMPLE_UNSPECIFIED;
  p->premultiplied = p->alpha && kind == EXTRASAMPLE_ASSOCALPHA;
  p->alphaUnspecified = p->alpha && kind != EXTRASAMPLE_ASSOCALPHA && kind != EXTRASAMPLE_UNASSALPHA;
  const bool signedSamples = p->sampleFormat == SAMPLEFORMAT_INT;
  const bool knownBits = p->bits == 1 || p->bits == 2 || p->bits == 4 || p->bits == 8 || p->bits == 12 || p->bits == 16;
  if (p->photometric == PHOTOMETRIC_YCBCR) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &p->subsampling[0], &p->subsampling[1]);
  }
  if (p->compression == COMPRESSION_JPEG) {
    if (p->bits != 8) return Fail(DecodeStatus::Unsupported, "", std::to_string(p->bits) + "-bit JPEG");
    uint32_t tableBytes = 0;
    const void* tables = nullptr;
    if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tableBytes, &tables) && tables != nullptr) {
      uint16_t quantisation[4][64] = {};
      bool present[4] = {};
      if (ReadQuantisationTables(static_cast<const uint8_t*>(tables), tableBytes, quantisation, present)) {
        p->jpegQuality = EstimateIjgQuality(quantisation, present);
        KeepOwnJpegTables(quantisation, present, p->jpegQuality, p->samples >= 3, &p->jpegTables);
      }
    }
  }
  if (DirectSamples(p->photometric, p->compression) && knownBits && (!signedSamples || p->bits >= 8)) {
    const bool deep = p->bits > 8;
    p->grey = p->photometric == PHOTOMETRIC_MINISBLACK || p->photometric == PHOTOMETRIC_MINISWHITE;
    if (p->photometric == PHOTOMETRIC_PALETTE) {
      if (p->bits > 8) return Fail(DecodeStatus::Unsupported, "", std::to_string(p->bits) + "-bit colour map");
      if (p->alpha) return Fail(DecodeStatus::Unsupported, "", "colour map with alpha");
      uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
      if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return Damaged(handle, "a palette without colours");
      const size_t entries = size_t{1} << p->bits;
      for (const uint16_t* channel : {red, green, blue}) p->colourMap.insert(p->colourMap.end(), channel, channel + entries);
      // A map of finer than 8-bit colours is kept at 16 bits.
      const bool fine = std::any_of(p->colourMap.begin(), p->colourMap.end(), [](uint16_t v) { return v % 257 != 0; });
      p->layout = fine ? SampleLayout::Rgb16 : SampleLayout::Bgr8;
    } else if (p->grey && !p->alpha) {
      p->layout = deep ? SampleLayout::Grey16 : SampleLayout::Grey8;
    } else {
      p->layout = p->alpha ? (deep ? SampleLayout::Rgba16 : SampleLayout::Bgra8) : (deep ? SampleLayout::Rgb16 : SampleLayout::Bgr8);
    }
  } else {
    char reason[1024] = "";
    if (!TIFFRGBAImageOK(tif, reason)) return Fail(DecodeStatus::Unsupported, "", RgbaFeature(tif, *p, reason));
    // The conversion's own check passes pages its row routines then refuse (16-bit CMYK): asked
    // for them now, so that such a page is refused as a pixel format not read, not called damaged.
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageBegin(&rgba, tif, 1, reason)) return Fail(DecodeStatus::Unsupported);
    TIFFRGBAImageEnd(&rgba);
    p->throughRgba = true;
    p->layout = SampleLayout::Bgra8;
    p->premultiplied = p->alpha;  // libtiff's RGBA colours come multiplied by their alpha
    p->cmyk = p->photometric == PHOTOMETRIC_SEPARATED;
    p->otherColours = !p->cmyk && p->photometric != PHOTOMETRIC_YCBCR && p->photometric != PHOTOMETRIC_RGB &&
                      p->photometric != PHOTOMETRIC_MINISBLACK && p->photometric != PHOTOMETRIC_MINISWHITE &&
                      p->photometric != PHOTOMETRIC_PALETTE;
    p->grey = p->photometric == PHOTOMETRIC_MINISBLACK || p->photometric == PHOTOMETRIC_MINISWHITE ||
              p->photometric == PHOTOMETRIC_LOGL;
    p->deeper = p->bits > 8;
  }
  // The claim against the file's data and the limit, before any pixel memory.
  if (p->width > 0x7FFFFFFFu || p->height > 0x7FFFFFFFu ||
      uint64_t{p->width} * BytesPerPixelOf(p->layout) > 0xFFFFFFFFu) {
    return Fail(DecodeStatus::TooLarge);
  }
  const uint64_t rowBytes = (uint64_t{p->width} * p->samples * p->bits + 7) / 8;
  const uint64_t coded = rowBytes * p->height;
  const uint64_t pixelBytes = uint64_t{p->width} * p->height * BytesPerPixelOf(p->layout);
  if (CheckClaim(coded, DataBytes(tif, size), MostPerCodedByte(p->compression, rowBytes), ImageLimits{}) ==
      ClaimVerdict::BeyondFile) {
    return Fail(DecodeStatus::BeyondFile);
  }
  if (CheckClaim(pixelBytes, UINT64_MAX, 1, limits) == ClaimVerdict::BeyondLimit) return Fail(DecodeStatus::BeyondLimit);
  (void)bytes;
  return {};
}

// Where each sample of a pixel goes in the image, and how its value is made.
struct Placement {
  int bits = 8;
  int channels = 1;     // samples a source pixel holds in the block (1 for a separate plane)
  int firstChannel = 0; // the channel of the block's first sample (its plane)
  int alphaChannel = -1;
  bool invert = false;  // min-is-white: the grey sample, not alpha
  bool offset = false;  // signed samples, shifted to unsigned as ImageMagick reads them
  const uint16_t* map = nullptr;  // palette: red, then green, then blue entries
  size_t mapEntries = 0;
  int pixelBytes = 3;
  int sampleBytes = 1;  // of the image
  bool blueFirst = true;
  bool grey = false;    // one grey sample fills the three colours of an image with alpha
};

uint32_t SampleAt(const uint8_t* row, size_t index, int bits) {
  switch (bits) {
    case 8: return row[index];
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * index, 2);  // libtiff swapped it to the machine's order
      return v;
    }
    case 12: {
      const size_t bit = index * 12;
      const uint8_t* at = row + bit / 8;
      return bit % 8 == 0 ? (uint32_t{at[0]} << 4 | at[1] >> 4) : ((uint32_t{at[0]} & 0xF) << 8 | at[1]);
    }
    default: {
      const size_t bit = index * static_cast<size_t>(bits);
      return (row[bit / 8] >> (8 - bits - static_cast<int>(bit % 8))) & ((1u << bits) - 1);
    }
  }
}

// The sample scaled to the image's 8 or 16 bits, as ImageMagick scales any depth to its own.
uint32_t Scaled(uint32_t v, int bits, int sampleBytes) {
  const uint32_t max = (1u << bits) - 1;
  const uint32_t target = sampleBytes == 1 ? 255 : 65535;
  if (max == target) return v;
  return (v * target + max / 2) / max;
}

void Store(uint8_t* pixel, int channel, int sampleBytes, uint32_t value) {
  if (sampleBytes == 1) {
    pixel[channel] = static_cast<uint8_t>(value);
  } else {
    pixel[2 * channel] = static_cast<uint8_t>(value);
    pixel[2 * channel + 1] = static_cast<uint8_t>(value >> 8);
  }
}

// The colour channel c (0 red, 1 green, 2 blue, 3 alpha) as the image lays it out.
int ImageChannel(const Placement& p, int c) { return p.blueFirst && c < 3 ? 2 - c : c; }

void PlaceRow(const Placement& p, const uint8_t* src, uint32_t pixels, uint8_t* dst) {
  // The common cases as plain copies: 8-bit RGB into BGR, and samples already in the image's order.
  if (p.bits == 8 && p.channels >= 3 && p.firstChannel == 0 && p.blueFirst && !p.offset && p.map == nullptr) {
    const int step = p.channels;
    for (uint32_t x = 0; x < pixels; ++x, src += step, dst += p.pixelBytes) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      if (step == 4) dst[3] = src[3];
    }
    return;
  }
  const bool sameOrder = !p.blueFirst && !p.grey && p.map == nullptr && !p.invert && !p.offset &&
                         p.bits == 8 * p.sampleBytes && p.firstChannel == 0 && p.channels * p.sampleBytes == p.pixelBytes;
  if (sameOrder) {
    std::memcpy(dst, src, size_t{pixels} * static_cast<size_t>(p.pixelBytes));
    return;
  }
  const uint32_t half = 1u << (p.bits - 1);
  for (uint32_t x = 0; x < pixels; ++x, dst += p.pixelBytes) {
    for (int s = 0; s < p.channels; ++s) {
      uint32_t v = SampleAt(src, size_t{x} * static_cast<size_t>(p.channels) + static_cast<size_t>(s), p.bits);
      const int channel = p.firstChannel + s;
      const bool alpha = channel == p.alphaChannel;
      if (p.offset) v ^= half;
      if (p.map != nullptr) {
        const size_t index = std::min<size_t>(v, p.mapEntries - 1);
        for (int c = 0; c < 3; ++c) {
          const uint32_t colour = p.map[c * p.mapEntries + index];
          Store(dst, ImageChannel(p, c), p.sampleBytes, p.sampleBytes == 1 ? colour / 257u : colour);
        }
        continue;
      }
      if (p.invert && !alpha) v = ((1u << p.bits) - 1) - v;
      v = Scaled(v, p.bits, p.sampleBytes);
      if (alpha) {
        Store(dst, 3, p.sampleBytes, v);
      } else if (p.grey) {
        for (int c = 0; c < 3; ++c) Store(dst, c, p.sampleBytes, v);
      } else if (p.pixelBytes == p.sampleBytes) {
        Store(dst, 0, p.sampleBytes, v);
      } else {
        Store(dst, ImageChannel(p, channel), p.sampleBytes, v);
      }
    }
  }
}

Placement PlacementFor(const TiffPagePlan& page, int plane) {
  Placement p;
  p.bits = page.bits;
  const bool separate = page.planar == PLANARCONFIG_SEPARATE && page.samples > 1;
  p.channels = separate ? 1 : page.samples;
  p.firstChannel = separate ? plane : 0;
  const int colours = page.photometric == PHOTOMETRIC_MINISBLACK || page.photometric == PHOTOMETRIC_MINISWHITE ||
                              page.photometric == PHOTOMETRIC_PALETTE
                          ? 1
                          : 3;
  p.alphaChannel = page.alpha ? colours : -1;
  p.invert = page.photometric == PHOTOMETRIC_MINISWHITE;
  p.offset = page.sampleFormat == SAMPLEFORMAT_INT;
  if (!page.colourMap.empty()) {
    p.map = page.colourMap.data();
    p.mapEntries = page.colourMap.size() / 3;
  }
  p.pixelBytes = static_cast<int>(BytesPerPixelOf(page.layout));
  p.sampleBytes = BytesPerSampleOf(page.layout);
  p.blueFirst = page.layout == SampleLayout::Bgr8 || page.layout == SampleLayout::Bgra8;
  p.grey = colours == 1 && page.alpha;
  if (colours == 1 && page.alpha) p.alphaChannel = 1;
  return p;
}

// Blocks first, first + step, ... of the page, each placed into the image.
DecodeResult DecodeBlocks(TIFF* tif, const TiffHandle& handle, const TiffPagePlan& page, HostImage* image,
                         uint32_t first, uint32_t step, const StopCheck& stop) {
  if (page.compression == COMPRESSION_JPEG && page.photometric == PHOTOMETRIC_YCBCR) {
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  const bool tiled = TIFFIsTiled(tif) != 0;
  uint32_t blockWidth = page.width, blockHeight = page.height;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockHeight);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockHeight);
    blockHeight = std::min(blockHeight, page.height);
  }
  if (blockWidth == 0 || blockHeight == 0) return Damaged(handle, "blocks of no size");
  const uint64_t blockBytes = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
  const uint64_t rowBytes = tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif);
  if (blockBytes == 0 || rowBytes == 0 || blockBytes > SIZE_MAX) return Damaged(handle, "blocks of no size");
  std::vector<uint8_t> block(static_cast<size_t>(blockBytes));
  const uint32_t across = tiled ? (page.width + blockWidth - 1) / blockWidth : 1;
  const uint32_t down = (page.height + blockHeight - 1) / blockHeight;
  const uint32_t perPlane = across * down;
  const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  const bool separate = page.planar == PLANARCONFIG_SEPARATE && page.samples > 1;
  const uint32_t planes = separate ? page.samples : 1;
  if (perPlane == 0 || uint64_t{perPlane} * planes > count) return Damaged(handle, "fewer strips than rows");
  for (uint32_t plane = 0; plane < planes; ++plane) {
    const Placement placement = PlacementFor(page, static_cast<int>(plane));
    for (uint32_t b = first; b < perPlane; b += step) {
      const uint32_t index = plane * perPlane + b;
      if (StopAsked(stop)) return Fail(DecodeStatus::Stopped);
      const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, index, block.data(), static_cast<tmsize_t>(block.size()))
                                 : TIFFReadEncodedStrip(tif, index, block.data(), static_cast<tmsize_t>(block.size()));
      if (got < 0) return Damaged(handle, "a strip that cannot be decoded");
      const uint32_t x0 = (b % across) * blockWidth, y0 = (b / across) * blockHeight;
      const uint32_t width = std::min(blockWidth, page.width - x0);
      const uint32_t rows = std::min(blockHeight, page.height - y0);
      // A short strip holds fewer rows than it should: the rest of the page stays as it is.
      const uint64_t rowsGot = std::min<uint64_t>(rows, static_cast<uint64_t>(got) / rowBytes);
      for (uint32_t r = 0; r < rowsGot; ++r) {
        uint8_t* dst = image->Row(static_cast<int32_t>(y0 + r)) + size_t{x0} * BytesPerPixelOf(page.layout);
        PlaceRow(placement, block.data() + r * rowBytes, width, dst);
      }
      if (rowsGot < rows) return Damaged(handle, "a strip shorter than its rows");
    }
  }
  return {};
}

std::atomic<void (*)()> shareDecodingHook{nullptr};

// A large page of many strips is decoded by several threads, each through a handle of its own
// over the same bytes and each taking every n-th strip: the rows they fill never meet.
DecodeResult DecodeSamples(const TiffInput& input, TIFF* tif, const TiffHandle& handle, const TiffPagePlan& page,
                          HostImage* image) {
  const uint64_t pixels = uint64_t{page.width} * page.height;
  const uint32_t strips = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  // Four strips a thread at least: a band of them each.
  const unsigned threads = ThreadsForBands(input.threads, strips / 4);
  if (pixels < (uint64_t{1} << 22) || threads < 2) return DecodeBlocks(tif, handle, page, image, 0, 1, input.stop);
  std::vector<DecodeResult> failures(threads);
  // Memory run out on any thread is thrown on the caller's, once every thread has ended.
  std::atomic<bool> outOfMemory{false};
  auto decode = [&](TIFF* own, const TiffHandle& ownHandle, unsigned t) {
    if (void (*hook)() = shareDecodingHook.load()) hook();
    failures[t] = DecodeBlocks(own, ownHandle, page, image, t, threads, input.stop);
  };
  auto guarded = [&](auto&& work) {
    try {
      work();
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  std::vector<unsigned> unstarted;  // shares the caller's thread takes, where no thread started
  unstarted.reserve(threads);
  for (unsigned t = 1; t < threads; ++t) {
    try {
      workers.emplace_back([&, t] {
        guarded([&] {
          TiffHandle own;
          if (!own.OpenMemory(input.bytes, input.size, 0) || !TIFFSetSubDirectory(own.get(), page.offset)) {
            failures[t] = Damaged(own, "a page that cannot be read again");
            return;
          }
          decode(own.get(), own, t);
        });
      });
    } catch (const std::system_error&) {
      unstarted.push_back(t);
    }
  }
  guarded([&] {
    decode(tif, handle, 0);
    for (unsigned t : unstarted) decode(tif, handle, t);
  });
  for (std::thread& worker : workers) worker.join();
  if (outOfMemory) throw std::bad_alloc();
  for (const DecodeResult& failure : failures) {
    if (failure.status != DecodeStatus::Decoded) return failure;
  }
  return {};
}

DecodeResult DecodeThroughRgba(TIFF* tif, const TiffHandle& handle, const TiffPagePlan& page, HostImage* image) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  // Asked in the file's own orientation, libtiff turns nothing: the rows come as stored.
  auto* raster = reinterpret_cast<uint32_t*>(image->pixels.data());
  if (!TIFFReadRGBAImageOriented(tif, page.width, page.height, raster, orientation, 1)) {
    return Damaged(handle, "pixels that cannot be converted");
  }
  for (size_t i = 0; i < image->pixels.size(); i += 4) std::swap(image->pixels[i], image->pixels[i + 2]);
  return {};
}

const uint16_t kReadable[] = {COMPRESSION_NONE, COMPRESSION_CCITTRLE, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4,
                              COMPRESSION_LZW, COMPRESSION_OJPEG, COMPRESSION_JPEG, COMPRESSION_ADOBE_DEFLATE,
                              COMPRESSION_DEFLATE, COMPRESSION_PACKBITS, COMPRESSION_NEXT, COMPRESSION_THUNDERSCAN,
                              COMPRESSION_PIXARLOG, COMPRESSION_SGILOG, COMPRESSION_SGILOG24, COMPRESSION_CCITTRLEW};

}  // namespace

void SetTiffShareDecodingHook(void (*hook)()) { shareDecodingHook.store(hook); }

bool ReadsTiffCompression(uint16_t compression) {
  // The same set on every system: the Windows build of libtiff has these, and no more.
  return std::find(std::begin(kReadable), std::end(kReadable), compression) != std::end(kReadable) &&
         TIFFIsCODECConfigured(compression);
}

std::string TiffCompressionName(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: return "JPEG";
    case COMPRESSION_JP2000: return "JPEG 2000";
    case COMPRESSION_LZMA: return "LZMA";
    case COMPRESSION_ZSTD: return "Zstandard";
    case COMPRESSION_WEBP: return "WebP";
    case COMPRESSION_JBIG: return "JBIG";
    case COMPRESSION_LERC: return "LERC";
    case COMPRESSION_JXL: return "JPEG XL";
    default: return "#" + std::to_string(compression);
  }
}

void KeepOwnJpegTables(const uint16_t tables[4][64], const bool present[4], int quality, bool colour,
                       TiffJpegTables* own) {
  own->own = false;
  const int used = colour ? 2 : 1;
  if (!present[0] || (colour && !present[1]) || present[2] || present[3] || (!colour && present[1])) return;
  bool ijg = quality > 0;
  for (int t = 0; t < used && ijg; ++t) {
    for (int k = 0; k < 64 && ijg; ++k) ijg = tables[t][k] == IjgQuantisationEntry(t == 1, k, quality);
  }
  if (ijg) return;
  own->own = true;
  for (int t = 0; t < used; ++t) std::copy(tables[t], tables[t] + 64, own->tables[t]);
}

DecodeResult OpenTiff(const uint8_t* bytes, size_t size, const ImageLimits& limits, TiffInput* input) {
  TiffHeader header;
  if (!ReadTiffHeader(bytes, size, &header)) return Fail(DecodeStatus::Damaged, "not a TIFF header");
  input->bytes = bytes;
  input->size = size;
  input->pages.clear();
  input->missing.clear();
  input->loopsBackTo = 0;
  input->bigTiff = header.big;
  input->bigEndian = !header.little;
  input->stop = limits.stop;
  input->handle = std::make_shared<TiffHandle>();
  TiffHandle& handle = *input->handle;
  // No single allocation of libtiff's beyond what a page's pixels may take.
  const uint64_t maxAlloc = std::max<uint64_t>(limits.maxPixelBytes, uint64_t{256} << 20);
  if (!handle.OpenMemory(bytes, size, maxAlloc)) return Damaged(handle, "no page can be read");
  TIFF* tif = handle.get();
  std::map<uint64_t, size_t> visited;  // each directory's page
  for (uint64_t offset = header.first;;) {
    visited.emplace(offset, input->pages.size());
    TiffDirectoryEntries entries;
    if (!ReadTiffDirectoryEntries(bytes, size, header, offset, &entries)) return Damaged(handle, "a directory cut short");
    TiffPagePlan page;
    page.offset = offset;
    DecodeResult planned = PlanPage(tif, handle, bytes, size, limits, &page);
    if (planned.status != DecodeStatus::Decoded) return planned;
    ReadPageTags(tif, bytes, size, entries.tags, page.cmyk || page.otherColours, &input->pool, &page.tags);
    input->pages.push_back(std::move(page));
    // Planning only asks the directory libtiff holds (and the RGBA check may set how its JPEG
    // strips decode, which the next directory's reading sets afresh): the link to follow is still
    // the one read with it.
    if (entries.next == 0) break;
    const auto seen = visited.find(entries.next);
    if (seen != visited.end()) {
      // Every page is read by then: the chain is taken as ending before it loops.
      input->loopsBackTo = seen->second + 1;
      break;
    }
    if (!TIFFReadDirectory(tif) || TIFFCurrentDirOffset(tif) != entries.next) {
      input->missing = "page " + std::to_string(input->pages.size() + 1) + " and any after it";
      break;
    }
    offset = entries.next;
  }
  return {};
}

DecodeResult DecodeTiffPage(const TiffInput& input, size_t index, HostImage* image) {
  const TiffPagePlan& page = input.pages[index];
  TiffHandle& handle = *input.handle;
  TIFF* tif = handle.get();
  if (!TIFFSetSubDirectory(tif, page.offset)) return Damaged(handle, "a page that cannot be read again");
  if (!AllocatePixels(image, static_cast<int32_t>(page.width), static_cast<int32_t>(page.height), page.layout)) {
    return Fail(DecodeStatus::TooLarge);
  }
  DecodeResult decoded = page.throughRgba ? DecodeThroughRgba(tif, handle, page, image) : DecodeSamples(input, tif, handle, page, image);
  if (decoded.status != DecodeStatus::Decoded) return decoded;
  if (page.premultiplied) UnpremultiplyAlpha(image);
  return {};
}
