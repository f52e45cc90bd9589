// PNG decoding on zlib into a HostImage: the chunks walked by the PNG codec's own reader, the image
// data inflated one row at a time, unfiltered against the row before, and widened into the layout.
#include "host/png_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "host/png_codec.h"

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

struct Parsed {
  std::vector<PngChunkView> chunks;
  int depth = 8;
  int colourType = 0;
  int channels = 1;  // samples a pixel in the file
  uint8_t palette[256][4] = {};  // B, G, R, A; entries past the palette opaque black
  bool transparent = false;      // a tRNS that applies
  uint16_t key[3] = {};          // the transparent grey, or red, green, blue
  PngPixelPlan plan;
};

int ChannelsOfType(int colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// A tRNS the decoder does not take (wrong length, more entries than the palette, a type with an
// alpha channel) is ignored, as libpng ignores it.
void ReadTransparency(const PngChunkView& c, int paletteCount, Parsed* p) {
  if (p->colourType == 0 && c.length == 2) {
    p->key[0] = Be16(c.data);
    p->transparent = true;
  } else if (p->colourType == 2 && c.length == 6) {
    for (int i = 0; i < 3; ++i) p->key[i] = Be16(c.data + 2 * i);
    p->transparent = true;
  } else if (p->colourType == 3 && c.length >= 1 && int(c.length) <= paletteCount) {
    for (uint32_t i = 0; i < c.length; ++i) p->palette[i][3] = c.data[i];
    p->transparent = true;
  }
}

SampleLayout LayoutOf(const Parsed& p, bool paletteAlpha) {
  bool deep = p.depth == 16;
  switch (p.colourType) {
    case 0:
      if (p.transparent) return deep ? SampleLayout::Rgba16 : SampleLayout::Bgra8;
      return deep ? SampleLayout::Grey16 : SampleLayout::Grey8;
    case 2:
      if (p.transparent) return deep ? SampleLayout::Rgba16 : SampleLayout::Bgra8;
      return deep ? SampleLayout::Rgb16 : SampleLayout::Bgr8;
    case 3: return paletteAlpha ? SampleLayout::Bgra8 : SampleLayout::Bgr8;
    default: return deep ? SampleLayout::Rgba16 : SampleLayout::Bgra8;
  }
}

bool Parse(const uint8_t* file, size_t size, Parsed* p) {
  if (!WalkPngChunks(file, size, &p->chunks)) return false;
  const uint8_t* h = p->chunks[0].data;
  p->plan.width = Be32(h);
  p->plan.height = Be32(h + 4);
  p->depth = h[8];
  p->colourType = h[9];
  p->plan.interlaced = h[12] == 1;
  p->channels = ChannelsOfType(p->colourType);
  for (auto& entry : p->palette) entry[3] = 255;
  int paletteCount = 0;
  bool inImageData = false, afterImageData = false;
  for (const PngChunkView& c : p->chunks) {
    if (c.type == "IDAT") {
      if (afterImageData) return false;  // the image data must be one run of chunks
      inImageData = true;
    } else if (inImageData) {
      afterImageData = true;
    }
    if (c.type == "PLTE") {
      if (c.length == 0 || c.length % 3 != 0 || c.length > 768) return false;
      paletteCount = int(c.length / 3);
      for (int i = 0; i < paletteCount; ++i) {
        for (int s = 0; s < 3; ++s) p->palette[i][2 - s] = c.data[3 * i + s];
      }
    } else if (c.type == "tRNS" && !c.afterImageData) {
      ReadTransparency(c, paletteCount, p);
    } else if (c.type == "pHYs" && c.length == 9 && c.data[8] == 1) {
      p->plan.dpiX = Be32(c.data) * 0.0254;
      p->plan.dpiY = Be32(c.data + 4) * 0.0254;
    }
  }
  bool paletteAlpha = false, paletteGrey = true;
  for (int i = 0; i < paletteCount; ++i) {
    paletteAlpha = paletteAlpha || p->palette[i][3] != 255;
    paletteGrey = paletteGrey && p->palette[i][0] == p->palette[i][1] && p->palette[i][1] == p->palette[i][2];
  }
  p->plan.layout = LayoutOf(*p, paletteAlpha);
  p->plan.grey = p->colourType == 0 || p->colourType == 4 || (p->colourType == 3 && paletteGrey);
  p->plan.alpha = p->colourType == 4 || p->colourType == 6 || p->transparent;
  return true;
}

// ---- The image data as one zlib stream over the IDAT chunks

struct ImageData {
  const std::vector<PngChunkView>* chunks;
  size_t next = 0;  // the next chunk to look at
  z_stream z{};
  bool ended = false;
  ImageData(const std::vector<PngChunkView>* c) : chunks(c) {}
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;
  ~ImageData() { inflateEnd(&z); }
};

bool FeedNextChunk(ImageData* d) {
  while (d->next < d->chunks->size()) {
    const PngChunkView& c = (*d->chunks)[d->next++];
    if (c.type == "IDAT" && c.length > 0) {
      d->z.next_in = const_cast<Bytef*>(c.data);
      d->z.avail_in = c.length;
      return true;
    }
  }
  return false;
}

// Exactly `count` inflated bytes into out; false when the data is bad or ends before them.
bool Inflate(ImageData* d, uint8_t* out, size_t count) {
  while (count > 0) {
    if (d->ended) return false;
    if (d->z.avail_in == 0 && !FeedNextChunk(d)) return false;
    uInt piece = uInt(std::min<size_t>(count, 1u << 30));
    d->z.next_out = out;
    d->z.avail_out = piece;
    int status = inflate(&d->z, Z_NO_FLUSH);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status == Z_STREAM_END) d->ended = true;
    else if (status != Z_OK && status != Z_BUF_ERROR) return false;
    size_t got = piece - d->z.avail_out;
    out += got;
    count -= got;
  }
  return true;
}

// After the last row: the rest of the stream is read so that its checksum is checked. A stream
// cut off after the last row still gives every pixel and is taken, as libpng takes it.
bool FinishImageData(ImageData* d) {
  uint8_t scratch[4096];
  while (!d->ended) {
    if (d->z.avail_in == 0 && !FeedNextChunk(d)) return true;
    d->z.next_out = scratch;
    d->z.avail_out = sizeof scratch;
    int status = inflate(&d->z, Z_NO_FLUSH);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status == Z_STREAM_END) return true;
    if (status != Z_OK && status != Z_BUF_ERROR) return false;
  }
  return true;
}

// ---- Unfiltering

uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// row holds `bytes` filtered bytes after its filter type; prior the row above (zeros at the top).
bool Unfilter(uint8_t type, uint8_t* row, const uint8_t* prior, size_t bytes, size_t bpp) {
  size_t head = std::min(bpp, bytes);
  switch (type) {
    case 0: return true;
    case 1:
      for (size_t i = bpp; i < bytes; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(row[i] + prior[i]);
      return true;
    case 3:
      for (size_t i = 0; i < head; ++i) row[i] = uint8_t(row[i] + (prior[i] >> 1));
      for (size_t i = bpp; i < bytes; ++i) row[i] = uint8_t(row[i] + ((row[i - bpp] + prior[i]) >> 1));
      return true;
    case 4:
      for (size_t i = 0; i < head; ++i) row[i] = uint8_t(row[i] + prior[i]);
      for (size_t i = bpp; i < bytes; ++i) row[i] = uint8_t(row[i] + Paeth(row[i - bpp], prior[i], prior[i - bpp]));
      return true;
    default: return false;
  }
}

// ---- Widening one unfiltered row into the image's layout

// Sample i of a row of samples packed most significant bits first (depth 1, 2, 4 or 8).
uint32_t Packed(const uint8_t* row, uint32_t i, int depth) {
  if (depth == 8) return row[i];
  uint32_t bit = i * uint32_t(depth);
  return uint32_t(row[bit >> 3] >> (8 - depth - int(bit & 7))) & ((1u << depth) - 1);
}

void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Grey and palette samples of 8 bits and fewer.
void WidenPacked(const Parsed& p, const uint8_t* src, uint32_t count, uint8_t* out, size_t step) {
  uint32_t max = (1u << p.depth) - 1;
  for (uint32_t i = 0; i < count; ++i, out += step) {
    uint32_t v = Packed(src, i, p.depth);
    if (p.colourType == 3) {
      std::memcpy(out, p.palette[v], p.plan.layout == SampleLayout::Bgra8 ? 4 : 3);
      continue;
    }
    uint8_t grey = uint8_t(v * 255 / max);
    out[0] = grey;
    if (p.plan.layout == SampleLayout::Bgra8) {
      out[1] = out[2] = grey;
      out[3] = p.transparent && v == p.key[0] ? 0 : 255;
    }
  }
}

// Grey, grey and alpha, RGB and RGBA of 8 bits.
void Widen8(const Parsed& p, const uint8_t* src, uint32_t count, uint8_t* out, size_t step) {
  bool alphaOut = p.plan.layout == SampleLayout::Bgra8;
  for (uint32_t i = 0; i < count; ++i, out += step) {
    const uint8_t* s = src + size_t{i} * p.channels;
    uint8_t r, g, b, a = 255;
    if (p.channels <= 2) {
      r = g = b = s[0];
      if (p.channels == 2) a = s[1];
    } else {
      r = s[0], g = s[1], b = s[2];
      if (p.channels == 4) a = s[3];
    }
    if (p.transparent && r == p.key[0] && (p.channels == 1 || (g == p.key[1] && b == p.key[2]))) a = 0;
    out[0] = b;
    out[1] = g;
    out[2] = r;
    if (alphaOut) out[3] = a;
  }
}

void Widen16(const Parsed& p, const uint8_t* src, uint32_t count, uint8_t* out, size_t step) {
  int outChannels = ChannelsOf(p.plan.layout);
  for (uint32_t i = 0; i < count; ++i, out += step) {
    const uint8_t* s = src + size_t{i} * p.channels * 2;
    uint32_t v[4] = {Be16(s), 0, 0, 65535};
    if (p.channels <= 2) {
      v[1] = v[2] = v[0];
      if (p.channels == 2) v[3] = Be16(s + 2);
    } else {
      v[1] = Be16(s + 2), v[2] = Be16(s + 4);
      if (p.channels == 4) v[3] = Be16(s + 6);
    }
    if (p.transparent && v[0] == p.key[0] && (p.channels == 1 || (v[1] == p.key[1] && v[2] == p.key[2]))) v[3] = 0;
    if (outChannels == 1) {
      PutLe16(out, v[0]);
      continue;
    }
    for (int c = 0; c < outChannels; ++c) PutLe16(out + 2 * c, v[c]);
  }
}

void WidenRow(const Parsed& p, const uint8_t* src, uint32_t count, uint8_t* out, size_t step) {
  if (p.depth == 16) {
    Widen16(p, src, count, out, step);
  } else if (p.colourType == 3 || (p.colourType == 0 && p.depth < 8) ||
             (p.colourType == 0 && p.plan.layout == SampleLayout::Grey8)) {
    WidenPacked(p, src, count, out, step);
  } else {
    Widen8(p, src, count, out, step);
  }
}

struct Pass {
  uint32_t x0, y0, dx, dy;
};
const Pass kWhole[] = {{0, 0, 1, 1}};
const Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

uint32_t PassSpan(uint32_t size, uint32_t start, uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

bool DecodePasses(const Parsed& p, ImageData* data, HostImage* image) {
  const Pass* passes = p.plan.interlaced ? kAdam7 : kWhole;
  size_t passCount = p.plan.interlaced ? 7 : 1;
  uint64_t bitsPerPixel = uint64_t(p.channels) * uint64_t(p.depth);
  size_t bpp = std::max<size_t>(1, size_t(bitsPerPixel / 8));
  size_t maxBytes = size_t((uint64_t{p.plan.width} * bitsPerPixel + 7) / 8);
  std::vector<uint8_t> row(maxBytes + 1), prior(maxBytes + 1);
  size_t pixelBytes = BytesPerPixelOf(image->layout);
  for (size_t n = 0; n < passCount; ++n) {
    const Pass& pass = passes[n];
    uint32_t columns = PassSpan(p.plan.width, pass.x0, pass.dx);
    uint32_t rows = PassSpan(p.plan.height, pass.y0, pass.dy);
    if (columns == 0 || rows == 0) continue;  // an empty pass has no filter bytes either
    size_t bytes = size_t((uint64_t{columns} * bitsPerPixel + 7) / 8);
    std::fill(prior.begin(), prior.begin() + bytes + 1, 0);
    for (uint32_t r = 0; r < rows; ++r) {
      if (!Inflate(data, row.data(), bytes + 1)) return false;
      if (!Unfilter(row[0], row.data() + 1, prior.data() + 1, bytes, bpp)) return false;
      uint8_t* out = image->Row(int32_t(pass.y0 + r * pass.dy)) + pass.x0 * pixelBytes;
      WidenRow(p, row.data() + 1, columns, out, pass.dx * pixelBytes);
      row.swap(prior);
    }
  }
  return FinishImageData(data);
}

}  // namespace

bool PlanPngPixels(const uint8_t* file, size_t size, PngPixelPlan* plan) {
  Parsed p;
  if (!Parse(file, size, &p)) return false;
  *plan = p.plan;
  return true;
}

PngDecodeStatus DecodePng(const uint8_t* file, size_t size, size_t maxPixelBytes, HostImage* image) {
  Parsed p;
  if (!Parse(file, size, &p)) return PngDecodeStatus::Damaged;
  // Width and height are below 2^31 (the chunk reader refuses more): a row's bytes cannot wrap.
  uint64_t rowBytes = uint64_t{p.plan.width} * BytesPerPixelOf(p.plan.layout);
  if (rowBytes > maxPixelBytes || p.plan.height > maxPixelBytes / rowBytes ||
      !AllocatePixels(image, int32_t(p.plan.width), int32_t(p.plan.height), p.plan.layout)) {
    return PngDecodeStatus::TooLarge;
  }
  ImageData data(&p.chunks);
  int status = inflateInit(&data.z);
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  if (status != Z_OK) return PngDecodeStatus::Damaged;
  return DecodePasses(p, &data, image) ? PngDecodeStatus::Decoded : PngDecodeStatus::Damaged;
}
