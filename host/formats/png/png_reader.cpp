// PNG decoding through libpng into a HostImage: the chunks walked (and their CRCs checked) by the
// PNG codec's own reader to plan the layout, then libpng's transforms set to give that layout and
// its rows read straight into the image. libpng's errors end in a longjmp: every call into it is
// made from the small C-style functions below, which hold no object with a destructor.
#include "host/formats/png/png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "host/formats/png/png_codec.h"
#include "host/metadata/byte_order.h"

namespace {

int ChannelsOfType(int colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// Whether a tRNS applies as libpng takes it: the length of the colour type's value, or one to
// as many entries as the palette has; any other (and any beside an alpha channel) is ignored.
bool TransparencyApplies(int colourType, uint32_t length, int paletteCount) {
  switch (colourType) {
    case 0: return length == 2;
    case 2: return length == 6;
    case 3: return length >= 1 && int(length) <= paletteCount;
    default: return false;
  }
}

SampleLayout LayoutOf(int colourType, int depth, bool transparent, bool paletteAlpha) {
  bool deep = depth == 16;
  switch (colourType) {
    case 0:
      if (transparent) return deep ? SampleLayout::Rgba16 : SampleLayout::Bgra8;
      return deep ? SampleLayout::Grey16 : SampleLayout::Grey8;
    case 2:
      if (transparent) return deep ? SampleLayout::Rgba16 : SampleLayout::Bgra8;
      return deep ? SampleLayout::Rgb16 : SampleLayout::Bgr8;
    case 3: return paletteAlpha ? SampleLayout::Bgra8 : SampleLayout::Bgr8;
    default: return deep ? SampleLayout::Rgba16 : SampleLayout::Bgra8;
  }
}

// The bytes the image data inflates to: each pass's rows, each with its filter byte.
uint64_t StreamBytes(uint32_t width, uint32_t height, uint64_t bitsPerPixel, bool interlaced) {
  struct Pass {
    uint32_t x0, y0, dx, dy;
  };
  static const Pass kWhole[] = {{0, 0, 1, 1}};
  static const Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const Pass* passes = interlaced ? kAdam7 : kWhole;
  uint64_t total = 0;
  for (int n = 0; n < (interlaced ? 7 : 1); ++n) {
    const Pass& p = passes[n];
    uint64_t columns = width > p.x0 ? (uint64_t{width} - p.x0 + p.dx - 1) / p.dx : 0;
    uint64_t rows = height > p.y0 ? (uint64_t{height} - p.y0 + p.dy - 1) / p.dy : 0;
    if (columns == 0 || rows == 0) continue;  // an empty pass has no filter bytes either
    total += rows * (1 + (columns * bitsPerPixel + 7) / 8);
  }
  return total;
}

struct Parsed {
  PngPixelPlan plan;
  int depth = 8;
  int colourType = 0;
};

bool Parse(const uint8_t* file, size_t size, Parsed* p) {
  uint8_t paletteGrey = 1;
  int paletteCount = 0;
  uint8_t alphaOf[256];
  std::memset(alphaOf, 255, sizeof alphaOf);
  bool transparent = false, seenTransparency = false;
  bool inImageData = false, afterImageData = false, split = false, badPalette = false;
  auto see = [&](const PngChunkView& c) {
    if (c.type == "IHDR") {
      p->plan.width = Read32(c.data, kBigEndian);
      p->plan.height = Read32(c.data + 4, kBigEndian);
      p->depth = c.data[8];
      p->colourType = c.data[9];
      p->plan.interlaced = c.data[12] == 1;
    } else if (c.type == "IDAT") {
      split = split || afterImageData;  // the image data must be one run of chunks
      inImageData = true;
      p->plan.imageDataBytes += c.length;
    } else if (inImageData) {
      afterImageData = true;
    }
    if (c.type == "PLTE") {
      if (c.length == 0 || c.length % 3 != 0 || c.length > 768) {
        badPalette = true;
        return;
      }
      paletteCount = int(c.length / 3);
      for (int i = 0; i < paletteCount; ++i) {
        const uint8_t* e = c.data + 3 * i;
        paletteGrey = paletteGrey && e[0] == e[1] && e[1] == e[2];
      }
    } else if (c.type == "tRNS" && !c.afterImageData && !seenTransparency) {
      // The first tRNS before the image data, as libpng takes it.
      seenTransparency = true;
      transparent = TransparencyApplies(p->colourType, c.length, paletteCount);
      if (transparent && p->colourType == 3) std::memcpy(alphaOf, c.data, c.length);
    } else if (c.type == "iCCP" && p->colourType == 3) {
      // A palette of greys under a colour profile stays colour, as the profile describes it.
      std::vector<uint8_t> profile;
      if (InflateIccp(c.data, c.length, &profile) && profile.size() >= 20 &&
          std::memcmp(profile.data() + 16, "GRAY", 4) != 0) {
        paletteGrey = 0;
      }
    } else if (c.type == "pHYs" && c.length == 9 && c.data[8] <= 1 && p->plan.resolutionUnit < 0) {
      p->plan.perUnitX = Read32(c.data, kBigEndian);
      p->plan.perUnitY = Read32(c.data + 4, kBigEndian);
      p->plan.resolutionUnit = c.data[8];
    }
  };
  if (!WalkPngChunks(file, size, see) || split || badPalette) return false;
  bool paletteAlpha = false;
  for (int i = 0; i < paletteCount; ++i) paletteAlpha = paletteAlpha || alphaOf[i] != 255;
  p->plan.layout = LayoutOf(p->colourType, p->depth, transparent, paletteAlpha);
  p->plan.grey = p->colourType == 0 || p->colourType == 4 || (p->colourType == 3 && paletteGrey);
  p->plan.alpha = HasAlpha(p->plan.layout);
  p->plan.streamBytes = StreamBytes(p->plan.width, p->plan.height,
                                    uint64_t(ChannelsOfType(p->colourType)) * uint64_t(p->depth), p->plan.interlaced);
  return true;
}

// ---- libpng, C-style

struct MemorySource {
  const uint8_t* bytes;
  size_t size;
  size_t at;
};

// Where libpng's errors say that memory ran out, which is no fault of the file.
struct ErrorNote {
  bool outOfMemory;
};

[[noreturn]] void RaiseError(png_structp png, png_const_charp message) {
  auto* note = static_cast<ErrorNote*>(png_get_error_ptr(png));
  if (note != nullptr && std::strstr(message, "ut of memory") != nullptr) note->outOfMemory = true;
  std::longjmp(png_jmpbuf(png), 1);
}

// Warnings are the benign faults libpng reads past, as ImageMagick does (an invalid tRNS, image
// data beyond the last row) but for a wrong checksum of the image data, which libpng reports
// as a warning when it finds it after the last row: the data is corrupt.
void NoteWarning(png_structp png, png_const_charp message) {
  if (std::strstr(message, "incorrect data check") != nullptr) std::longjmp(png_jmpbuf(png), 1);
}

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "the file ends early");
  std::memcpy(out, source->bytes + source->at, count);
  source->at += count;
}

// The header read and the transforms set that give `layout`; the number of passes, or 0 when
// libpng refused the file or gives rows of another size than `rowBytes`.
int StartReading(png_structp png, png_infop info, SampleLayout layout, size_t rowBytes) {
  if (setjmp(png_jmpbuf(png))) return 0;
  // The header's claim is the host's own to judge (against the file and the limit), and only
  // the chunks that make pixels are libpng's to read: the others are the chunk reader's.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_chunk_cache_max(png, 64);
  png_set_chunk_malloc_max(png, 1u << 20);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // Every CRC was checked when the chunks were walked; an ancillary chunk found wrong there was
  // left out of the plan, and libpng must leave it out too (a damaged tRNS would add alpha).
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_WARN_DISCARD);
  png_set_check_for_invalid_index(png, 0);
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns && HasAlpha(layout)) png_set_tRNS_to_alpha(png);
  // A palette's tRNS that leaves every entry opaque: expanded with the palette, then dropped.
  if (trns && !HasAlpha(layout) && colourType == PNG_COLOR_TYPE_PALETTE) png_set_strip_alpha(png);
  if (!IsGrey(layout) && (colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if (depth == 16) {
    png_set_swap(png);
  } else if (!IsGrey(layout)) {
    png_set_bgr(png);
  }
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != rowBytes) return 0;
  return passes;
}

// Rows [first, end) of every pass into their places in the image, then, at the last row, the
// chunks after the image data; the stop is asked before each row. Damaged for what libpng
// refuses.
DecodeStatus ReadRows(png_structp png, uint8_t* pixels, size_t stride, uint32_t first, uint32_t end, uint32_t height,
                      int passes, const StopCheck& stop) {
  if (setjmp(png_jmpbuf(png))) return DecodeStatus::Damaged;
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = first; y < end; ++y) {
      if (StopAsked(stop)) return DecodeStatus::Stopped;
      png_read_row(png, pixels + size_t{y} * stride, nullptr);
    }
  }
  if (end == height) png_read_end(png, nullptr);
  return DecodeStatus::Decoded;
}

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ReadStruct() = default;
  ReadStruct(const ReadStruct&) = delete;
  ReadStruct& operator=(const ReadStruct&) = delete;
  ~ReadStruct() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

}  // namespace

bool PlanPngPixels(const uint8_t* file, size_t size, PngPixelPlan* plan) {
  Parsed p;
  if (!Parse(file, size, &p)) return false;
  *plan = p.plan;
  return true;
}

struct PngRowDecoder::State {
  ReadStruct read;
  ErrorNote note{false};
  MemorySource source{nullptr, 0, 0};
  uint8_t* pixels = nullptr;
  size_t stride = 0;  // 0 when one row is held
  bool oneRow = false;
  uint32_t height = 0;
  int passes = 0;
  uint32_t decoded = 0;  // rows
  StopCheck stop{};
  DecodeStatus status = DecodeStatus::Decoded;
};

PngRowDecoder::PngRowDecoder() = default;
PngRowDecoder::~PngRowDecoder() = default;

bool HoldsOneRow(const PngRowDecoder& decoder) {
  return decoder.state != nullptr && decoder.state->oneRow;
}

DecodeStatus StartDecodingPng(const uint8_t* file, size_t size, const ImageLimits& limits, HostImage* image,
                              PngRowDecoder* decoder, PngRowsHeld held) {
  Parsed p;
  if (!Parse(file, size, &p)) return DecodeStatus::Damaged;
  const PngPixelPlan& plan = p.plan;
  // Width and height are below 2^31 (the chunk reader refuses more): the products cannot wrap.
  const uint64_t rowBytes = uint64_t{plan.width} * BytesPerPixelOf(plan.layout);
  const uint64_t pixelBytes = rowBytes * plan.height;
  if (CheckClaim(plan.streamBytes, plan.imageDataBytes, 1032, ImageLimits{}) == ClaimVerdict::BeyondFile) {
    return DecodeStatus::BeyondFile;
  }
  if (CheckClaim(pixelBytes, UINT64_MAX, 1, limits) == ClaimVerdict::BeyondLimit) return DecodeStatus::BeyondLimit;
  const bool oneRow = held == PngRowsHeld::One && !plan.interlaced;
  if (rowBytes > SIZE_MAX ||
      !AllocatePixels(image, int32_t(plan.width), oneRow ? 1 : int32_t(plan.height), plan.layout)) {
    return DecodeStatus::TooLarge;
  }
  decoder->state.reset(new PngRowDecoder::State);
  PngRowDecoder::State& d = *decoder->state;
  d.read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.note, &RaiseError, &NoteWarning);
  if (d.read.png == nullptr) throw std::bad_alloc();
  d.read.info = png_create_info_struct(d.read.png);
  if (d.read.info == nullptr) throw std::bad_alloc();
  d.source = MemorySource{file, size, 0};
  png_set_read_fn(d.read.png, &d.source, &ReadFromMemory);
  d.pixels = image->pixels.data();
  d.oneRow = oneRow;
  d.stride = oneRow ? 0 : image->Stride();  // one row: every row into the same place
  d.height = plan.height;
  d.stop = limits.stop;
  d.passes = StartReading(d.read.png, d.read.info, plan.layout, size_t(rowBytes));
  if (d.passes == 0) {
    image->pixels.clear();
    image->pixels.shrink_to_fit();
    if (d.note.outOfMemory) throw std::bad_alloc();
    return d.status = DecodeStatus::Damaged;
  }
  return DecodeStatus::Decoded;
}

DecodeStatus DecodePngThrough(PngRowDecoder* decoder, uint32_t row) {
  PngRowDecoder::State* d = decoder->state.get();
  if (d == nullptr) return DecodeStatus::Damaged;
  if (d->status != DecodeStatus::Decoded || row < d->decoded || d->decoded == d->height) return d->status;
  // Interlaced rows are whole only after the last pass.
  const uint32_t end = d->passes > 1 ? d->height : std::min(d->height, row + 1);
  const DecodeStatus read = ReadRows(d->read.png, d->pixels, d->stride, d->decoded, end, d->height, d->passes, d->stop);
  if (read != DecodeStatus::Decoded) {
    d->status = d->note.outOfMemory ? DecodeStatus::OutOfMemory : read;
    return d->status;
  }
  d->decoded = end;
  return DecodeStatus::Decoded;
}

DecodeStatus DecodePng(const uint8_t* file, size_t size, const ImageLimits& limits, HostImage* image) {
  PngRowDecoder decoder;
  DecodeStatus status = StartDecodingPng(file, size, limits, image, &decoder);
  if (status == DecodeStatus::Decoded && image->height > 0) {
    status = DecodePngThrough(&decoder, uint32_t(image->height) - 1);
    if (decoder.state->note.outOfMemory) {
      image->pixels.clear();
      image->pixels.shrink_to_fit();
      throw std::bad_alloc();
    }
  }
  if (status == DecodeStatus::Damaged || status == DecodeStatus::Stopped) {
    image->pixels.clear();
    image->pixels.shrink_to_fit();
  }
  return status;
}
