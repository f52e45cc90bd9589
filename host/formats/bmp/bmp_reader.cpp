// Reading a BMP: the file and info headers (OS/2 1 and 2, Windows 3 to 5), the bit-field masks
// and the palette, then the rows, each decoded straight into its place in the image.
#include "host/formats/bmp/bmp_reader.h"

#include <algorithm>
#include <cstring>

#include "host/metadata/byte_order.h"

namespace {

constexpr size_t kInfo = 14;  // the info header follows the file header
enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6 };

// One colour channel of a bit-field pixel: where its bits are, and each value of up to 8 bits
// widened to 8 as ImageMagick widens it (5 and 6 bits by replication, others shifted up).
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  uint8_t wide[256] = {};
};

uint8_t WidenBits(uint32_t v, int bits) {
  if (bits > 8) return uint8_t(v >> (bits - 8));
  uint32_t x = v << (16 - bits);
  if (bits == 5) x |= (x & 0xE000) >> 5;
  if (bits == 6) x |= (x & 0xC000) >> 6;
  return uint8_t(x >> 8);
}

// False for a mask whose bits are not one run.
bool SetChannel(uint32_t mask, Channel* c) {
  c->mask = mask;
  c->shift = c->bits = 0;
  if (mask == 0) return true;
  while (((mask >> c->shift) & 1) == 0) ++c->shift;
  uint32_t run = mask >> c->shift;
  while (c->bits < 32 && ((run >> c->bits) & 1) != 0) ++c->bits;
  if (c->bits < 32 && (run >> c->bits) != 0) return false;
  if (c->bits <= 8) {
    for (uint32_t v = 0; v < (1u << c->bits); ++v) c->wide[v] = WidenBits(v, c->bits);
  }
  return true;
}

uint8_t ChannelOf(const Channel& c, uint32_t pixel) {
  if (c.bits == 0) return 0;
  uint32_t v = (pixel & c.mask) >> c.shift;
  return c.bits <= 8 ? c.wide[v] : WidenBits(v, c.bits);
}

struct Parsed {
  BmpPixelPlan plan;
  int bits = 0;
  uint32_t compression = kRgb;
  bool topDown = false;
  Channel channels[4];  // red, green, blue, alpha
  uint8_t palette[256][3] = {};  // blue, green, red
  uint32_t paletteCount = 0;
  size_t pixelsAt = 0;
  uint64_t stride = 0;    // uncompressed rows, padded to 4 bytes
  uint64_t rowBytes = 0;  // the bytes of one row's pixels
};

std::string CompressionName(uint32_t compression, bool os2) {
  if (os2 && compression == 3) return "Huffman 1D";
  if (os2 && compression == 4) return "RLE24";
  switch (compression) {
    case kJpeg: return "JPEG";
    case kPng: return "PNG";
    case 11: case 12: case 13: return "CMYK";
    default: return "#" + std::to_string(compression);
  }
}

bool IsWindowsHeader(uint32_t size) { return size == 40 || size == 52 || size == 56 || size == 108 || size == 124; }
bool IsOs2Header(uint32_t size) { return size == 12 || (size >= 16 && size <= 64 && !IsWindowsHeader(size)); }

// Whether a version 3 header's 32-bit pixels have any fourth byte that is not zero: then it is
// alpha, as ImageMagick takes it.
bool AnyFourthByteSet(const uint8_t* data, size_t bytes) {
  for (size_t i = 3; i < bytes; i += 4) {
    if (data[i] != 0) return true;
  }
  return false;
}

DecodeStatus ParseMasks(const uint8_t* file, size_t size, uint32_t infoSize, Parsed* p, size_t* masksEnd) {
  uint32_t masks[4] = {0, 0, 0, 0};
  *masksEnd = kInfo + infoSize;
  if (p->compression == kBitFields || p->compression == kAlphaBitFields) {
    // In a header of 52 bytes or more; after a 40-byte one, three masks (four with alpha).
    const int count = infoSize >= 56 || p->compression == kAlphaBitFields ? 4 : 3;
    size_t at = kInfo + 40;
    if (infoSize == 40) *masksEnd = at + 4 * size_t(count);
    if (infoSize < 52 && infoSize != 40) return DecodeStatus::Damaged;
    if (size < at + 4 * size_t(count)) return DecodeStatus::Damaged;
    for (int i = 0; i < count; ++i) masks[i] = Read32(file + at + 4 * i, kLittleEndian);
  } else if (p->bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (p->bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (infoSize == 40) masks[3] = 0xFF000000;  // alpha or padding: told by the pixels
  }
  for (int i = 0; i < 4; ++i) {
    if (!SetChannel(masks[i], &p->channels[i])) return DecodeStatus::Damaged;
    p->plan.deeper = p->plan.deeper || p->channels[i].bits > 8;
  }
  return DecodeStatus::Decoded;
}

DecodeStatus Parse(const uint8_t* file, size_t size, Parsed* p) {
  if (!LooksLikeBmp(file, size)) return DecodeStatus::Damaged;
  const uint32_t infoSize = Read32(file + kInfo, kLittleEndian);
  if (!IsWindowsHeader(infoSize) && !IsOs2Header(infoSize)) return DecodeStatus::Damaged;
  const bool os2 = IsOs2Header(infoSize);
  if (size < kInfo + infoSize) return DecodeStatus::Damaged;
  const uint8_t* h = file + kInfo;
  int64_t width, height;
  if (infoSize == 12) {
    width = Read16(h + 4, kLittleEndian), height = Read16(h + 6, kLittleEndian);
    p->bits = Read16(h + 10, kLittleEndian);
  } else {
    width = int32_t(Read32(h + 4, kLittleEndian)), height = int32_t(Read32(h + 8, kLittleEndian));
    p->bits = Read16(h + 14, kLittleEndian);
    p->compression = infoSize >= 20 ? Read32(h + 16, kLittleEndian) : kRgb;
  }
  if (width <= 0 || height == 0 || height == INT32_MIN) return DecodeStatus::Damaged;
  p->topDown = height < 0;
  p->plan.width = uint32_t(width);
  p->plan.height = uint32_t(height < 0 ? -height : height);
  const bool known = (os2 && p->compression <= kRle4) || (!os2 && p->compression <= kAlphaBitFields &&
                                                          p->compression != kJpeg && p->compression != kPng);
  if (!known) {
    p->plan.unsupported = CompressionName(p->compression, os2);
    return DecodeStatus::Unsupported;
  }
  const int b = p->bits;
  bool fits;
  switch (p->compression) {
    case kRgb: fits = b == 1 || b == 2 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32; break;
    case kRle8: fits = b == 8; break;
    case kRle4: fits = b == 4; break;
    default: fits = b == 16 || b == 32; break;
  }
  if (!fits) {
    if (b == 64) {
      p->plan.unsupported.clear();  // a pixel format, not a compression
      return DecodeStatus::Unsupported;
    }
    return DecodeStatus::Damaged;
  }
  size_t headerEnd;
  DecodeStatus masks = ParseMasks(file, size, infoSize, p, &headerEnd);
  if (masks != DecodeStatus::Decoded) return masks;
  if (infoSize >= 40) {
    const int32_t x = int32_t(Read32(h + 24, kLittleEndian)), y = int32_t(Read32(h + 28, kLittleEndian));
    if (x > 0 && y > 0) p->plan.dpiX = x * 0.0254, p->plan.dpiY = y * 0.0254;
  }
  p->pixelsAt = Read32(file + 10, kLittleEndian);
  if (p->pixelsAt > size) return DecodeStatus::Damaged;
  if (b <= 8) {
    const size_t entry = infoSize == 12 ? 3 : 4;
    const uint32_t used = infoSize >= 36 ? Read32(h + 32, kLittleEndian) : 0;
    uint32_t count = used == 0 || used > (1u << b) ? 1u << b : used;
    // The palette ends where the pixels begin, when the header counts more entries than stand there.
    if (p->pixelsAt > headerEnd) count = uint32_t(std::min<size_t>(count, (p->pixelsAt - headerEnd) / entry));
    if (headerEnd + count * entry > size) return DecodeStatus::Damaged;
    p->paletteCount = count;
    bool grey = true;
    for (uint32_t i = 0; i < count; ++i) {
      std::memcpy(p->palette[i], file + headerEnd + i * entry, 3);
      grey = grey && p->palette[i][0] == p->palette[i][1] && p->palette[i][1] == p->palette[i][2];
    }
    // A version 4 or 5 header's colour space other than sRGB describes colours: they stay colour.
    const uint32_t space = infoSize >= 108 ? Read32(h + 56, kLittleEndian) : 0x73524742u;
    p->plan.grey = grey && (space == 0x73524742u || space == 0x57696E20u);  // 'sRGB', 'Win '
    headerEnd += count * entry;
  }
  if (p->pixelsAt < headerEnd) p->pixelsAt = headerEnd;  // an offset into the headers: taken as none
  p->rowBytes = (uint64_t{p->plan.width} * uint32_t(b) + 7) / 8;
  p->stride = (uint64_t{p->plan.width} * uint32_t(b) + 31) / 32 * 4;
  bool alpha = p->channels[3].bits != 0;
  if (alpha && infoSize == 40 && p->compression == kRgb) {
    const uint64_t bytes = std::min<uint64_t>(p->stride * p->plan.height, size - p->pixelsAt);
    alpha = AnyFourthByteSet(file + p->pixelsAt, size_t(bytes));
    if (!alpha) p->channels[3] = Channel();
  }
  p->plan.alpha = alpha;
  p->plan.layout = alpha ? SampleLayout::Bgra8 : SampleLayout::Bgr8;
  return DecodeStatus::Decoded;
}

// ---- Pixels

uint8_t* RowOf(HostImage* image, const Parsed& p, uint32_t fileRow) {
  return image->Row(int32_t(p.topDown ? fileRow : p.plan.height - 1 - fileRow));
}

void PutIndex(const Parsed& p, uint32_t index, uint8_t* out) {
  std::memcpy(out, p.palette[index < p.paletteCount ? index : 0], 3);
}

void DecodeRow(const Parsed& p, const uint8_t* src, uint8_t* out) {
  const uint32_t width = p.plan.width;
  const size_t step = BytesPerPixelOf(p.plan.layout);
  if (p.bits <= 8) {
    const uint32_t mask = (1u << p.bits) - 1;
    for (uint32_t x = 0; x < width; ++x, out += step) {
      const uint32_t bit = x * uint32_t(p.bits);
      PutIndex(p, uint32_t(src[bit >> 3] >> (8 - p.bits - int(bit & 7))) & mask, out);
    }
  } else if (p.bits == 24) {
    std::memcpy(out, src, size_t{width} * 3);
  } else {
    const bool alpha = p.plan.alpha;
    for (uint32_t x = 0; x < width; ++x, out += step) {
      const uint32_t pixel = p.bits == 16 ? Read16(src + 2 * size_t{x}, kLittleEndian) : Read32(src + 4 * size_t{x}, kLittleEndian);
      out[0] = ChannelOf(p.channels[2], pixel);
      out[1] = ChannelOf(p.channels[1], pixel);
      out[2] = ChannelOf(p.channels[0], pixel);
      if (alpha) out[3] = ChannelOf(p.channels[3], pixel);
    }
  }
}

// The usual 32-bit layouts are the image's own rows, or those rows less every fourth byte.
bool IsPlainThirtyTwo(const Parsed& p) {
  return p.bits == 32 && p.channels[0].mask == 0xFF0000 && p.channels[1].mask == 0xFF00 && p.channels[2].mask == 0xFF &&
         (!p.plan.alpha || p.channels[3].mask == 0xFF000000);
}

void DecodeUncompressed(const uint8_t* data, const Parsed& p, HostImage* image) {
  const bool plain = IsPlainThirtyTwo(p);
  for (uint32_t r = 0; r < p.plan.height; ++r) {
    const uint8_t* src = data + r * p.stride;
    uint8_t* out = RowOf(image, p, r);
    if (plain && p.plan.alpha) {
      std::memcpy(out, src, size_t{p.plan.width} * 4);
    } else if (plain) {
      for (uint32_t x = 0; x < p.plan.width; ++x) std::memcpy(out + 3 * size_t{x}, src + 4 * size_t{x}, 3);
    } else {
      DecodeRow(p, src, out);
    }
  }
}

// RLE8 and RLE4: runs of one index (of two alternating, for 4 bits), absolute runs, and escapes
// that end a row, end the picture or move ahead. Pixels no code reaches keep palette entry 0;
// a run past the row's end is cut there. Damaged when a code leaves the image, the picture ends
// before its last row, or the data ends inside a code or before the last row.
bool DecodeRunLength(const uint8_t* data, size_t bytes, const Parsed& p, HostImage* image) {
  const uint32_t width = p.plan.width, height = p.plan.height;
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* row = RowOf(image, p, r);
    for (uint32_t x = 0; x < width; ++x) PutIndex(p, 0, row + 3 * size_t{x});
  }
  const bool four = p.compression == kRle4;
  uint64_t x = 0, y = 0;
  size_t at = 0;
  auto put = [&](uint32_t index) {
    if (x < width) PutIndex(p, index, RowOf(image, p, uint32_t(y)) + 3 * x);
    ++x;
  };
  while (at + 2 <= bytes) {
    const uint32_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      if (y >= height) return false;
      for (uint32_t i = 0; i < count; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return y + 1 >= height;
    } else if (value == 2) {
      if (at + 2 > bytes) return false;
      x += data[at];
      y += data[at + 1];
      at += 2;
      if (y >= height || x > width) return false;
    } else {
      const size_t coded = four ? (value + 1) / 2 : value;
      const size_t padded = (coded + 1) & ~size_t{1};
      if (y >= height || at + padded > bytes) return false;
      for (uint32_t i = 0; i < value; ++i) put(four ? (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 15) : data[at + i]);
      at += padded;
    }
  }
  // The data ends without the end-of-picture code: whole when its last row was reached.
  return y + 1 >= height;
}

}  // namespace

bool LooksLikeBmp(const uint8_t* file, size_t size) {
  if (file == nullptr || size < kInfo + 4 || file[0] != 'B' || file[1] != 'M') return false;
  // Any header size a BMP could state: one this reader does not know makes the file damaged.
  const uint32_t infoSize = Read32(file + kInfo, kLittleEndian);
  return infoSize >= 12 && infoSize <= 1024;
}

DecodeStatus PlanBmp(const uint8_t* file, size_t size, BmpPixelPlan* plan) {
  Parsed p;
  DecodeStatus status = Parse(file, size, &p);
  *plan = p.plan;
  return status;
}

DecodeStatus DecodeBmp(const uint8_t* file, size_t size, const ImageLimits& limits, HostImage* image) {
  Parsed p;
  DecodeStatus status = Parse(file, size, &p);
  if (status != DecodeStatus::Decoded) return status;
  const uint64_t pixelBytes = uint64_t{p.plan.width} * p.plan.height * BytesPerPixelOf(p.plan.layout);
  const uint8_t* data = file + p.pixelsAt;
  const size_t available = size - p.pixelsAt;
  const bool runLength = p.compression == kRle8 || p.compression == kRle4;
  if (runLength) {
    // 255 pixels for each two bytes of runs at the most; what escapes skip is not counted, as no
    // encoder leaves most of a picture to them.
    if (CheckClaim(pixelBytes, available, 128 * BytesPerPixelOf(p.plan.layout), ImageLimits{}) == ClaimVerdict::BeyondFile) {
      return DecodeStatus::BeyondFile;
    }
  } else {
    const uint64_t needed = p.stride * (p.plan.height - 1) + p.rowBytes;
    if (needed > available) return needed / 2 > available ? DecodeStatus::BeyondFile : DecodeStatus::Damaged;
  }
  if (CheckClaim(pixelBytes, UINT64_MAX, 1, limits) == ClaimVerdict::BeyondLimit) return DecodeStatus::BeyondLimit;
  if (p.plan.width > 0x7FFFFFFF || p.plan.height > 0x7FFFFFFF ||
      !AllocatePixels(image, int32_t(p.plan.width), int32_t(p.plan.height), p.plan.layout)) {
    return DecodeStatus::TooLarge;
  }
  if (runLength) {
    if (!DecodeRunLength(data, available, p, image)) {
      image->pixels.clear();
      image->pixels.shrink_to_fit();
      return DecodeStatus::Damaged;
    }
  } else {
    DecodeUncompressed(data, p, image);
  }
  return DecodeStatus::Decoded;
}
