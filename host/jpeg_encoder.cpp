// Baseline sequential JPEG: JFIF colour conversion, averaged chroma, a separable integer DCT, the IJG
// quality tables and the standard Huffman tables, written one row of MCUs at a time.
#include "host/jpeg_encoder.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- The standard's Huffman tables (its Annex K): code counts per length 1..16, then symbols.

const uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLumaSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChromaSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

struct HuffmanTable {
  const uint8_t* bits;
  const uint8_t* symbols;
  int symbolCount;
};
const HuffmanTable kDcTables[2] = {{kDcLumaBits, kDcSymbols, 12}, {kDcChromaBits, kDcSymbols, 12}};
const HuffmanTable kAcTables[2] = {{kAcLumaBits, kAcLumaSymbols, 162}, {kAcChromaBits, kAcChromaSymbols, 162}};

struct HuffmanCodes {
  uint16_t code[256] = {};
  uint8_t size[256] = {};
};

// Canonical codes: within each length counting up, one bit longer at each new length.
HuffmanCodes CodesOf(const HuffmanTable& table) {
  HuffmanCodes c;
  int next = 0, k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length - 1]; ++i, ++k) {
      c.code[table.symbols[k]] = uint16_t(next++);
      c.size[table.symbols[k]] = uint8_t(length);
    }
    next <<= 1;
  }
  return c;
}

// ---- The entropy-coded bytes, an 0xFF always followed by a stuffed zero.

struct BitWriter {
  Bytes* out;
  uint32_t pending = 0;  // the low `count` bits wait for a whole byte
  int count = 0;

  void Put(uint32_t bits, int size) {  // size 0..16
    pending = (pending << size) | (bits & ((1u << size) - 1));
    count += size;
    while (count >= 8) {
      uint8_t byte = uint8_t(pending >> (count - 8));
      out->push_back(byte);
      if (byte == 0xFF) out->push_back(0);
      count -= 8;
    }
    pending &= (1u << count) - 1;
  }
  void PadToByte() {  // with ones, as the standard asks
    if (count > 0) Put(0x7F, 8 - count);
  }
};

// The number of bits of |v|, the category the Huffman symbols count in.
int BitLength(int v) {
  if (v < 0) v = -v;
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// A coefficient's category's code, then its bits (a negative one as v - 1 in that many bits).
void PutValue(BitWriter* w, const HuffmanCodes& codes, int symbolHigh, int v) {
  int n = BitLength(v);
  int symbol = symbolHigh << 4 | n;
  w->Put(codes.code[symbol], codes.size[symbol]);
  if (n) w->Put(uint32_t(v < 0 ? v - 1 : v), n);
}

void EncodeBlock(BitWriter* w, const int* zigzag, int* dcPrediction, const HuffmanCodes& dc,
                 const HuffmanCodes& ac) {
  int diff = zigzag[0] - *dcPrediction;
  *dcPrediction = zigzag[0];
  PutValue(w, dc, 0, diff);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    if (zigzag[k] == 0) {
      ++run;
      continue;
    }
    for (; run > 15; run -= 16) w->Put(ac.code[0xF0], ac.size[0xF0]);
    PutValue(w, ac, run, zigzag[k]);
    run = 0;
  }
  if (run > 0) w->Put(ac.code[0x00], ac.size[0x00]);
}

// ---- Transform and quantisation

// The Loeffler-Ligtenberg-Moschytz factorisation of the 8-point DCT in 13-bit fixed point, rows
// then columns. Decoders' integer inverse transforms use the same factorisation and constants:
// against them it reconstructs closer than an exact (float) transform does, by up to 10 dB at
// quality 100 on hard edges. Output is 8 times the standard's coefficients; |sample| <= 128
// keeps every product well inside 32 bits.
const int kConstBits = 13, kPass1Bits = 2;
constexpr int32_t FixedCos(double x) { return int32_t(x * (1 << kConstBits) + 0.5); }
const int32_t k0_298631336 = FixedCos(0.298631336), k0_390180644 = FixedCos(0.390180644),
              k0_541196100 = FixedCos(0.541196100), k0_765366865 = FixedCos(0.765366865),
              k0_899976223 = FixedCos(0.899976223), k1_175875602 = FixedCos(1.175875602),
              k1_501321110 = FixedCos(1.501321110), k1_847759065 = FixedCos(1.847759065),
              k1_961570560 = FixedCos(1.961570560), k2_053119869 = FixedCos(2.053119869),
              k2_562915447 = FixedCos(2.562915447), k3_072711026 = FixedCos(3.072711026);

int32_t Descale(int32_t x, int bits) { return (x + (int32_t(1) << (bits - 1))) >> bits; }

// One 8-point pass over d[0], d[stride], ..., in place. `shift` is the even outputs' left shift
// (first pass) or the descaling of the plain sums (second pass, negative); `bits` the descaling of
// the products.
void Dct8(int32_t* d, int stride, int sumShift, int productBits) {
  auto at = [&](int i) -> int32_t& { return d[i * stride]; };
  int32_t t0 = at(0) + at(7), t7 = at(0) - at(7), t1 = at(1) + at(6), t6 = at(1) - at(6);
  int32_t t2 = at(2) + at(5), t5 = at(2) - at(5), t3 = at(3) + at(4), t4 = at(3) - at(4);
  int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
  auto sum = [&](int32_t x) { return sumShift >= 0 ? x * (1 << sumShift) : Descale(x, -sumShift); };
  at(0) = sum(t10 + t11);
  at(4) = sum(t10 - t11);
  int32_t z1 = (t12 + t13) * k0_541196100;
  at(2) = Descale(z1 + t13 * k0_765366865, productBits);
  at(6) = Descale(z1 - t12 * k1_847759065, productBits);

  int32_t o1 = t4 + t7, o2 = t5 + t6, o3 = t4 + t6, o4 = t5 + t7;
  int32_t z5 = (o3 + o4) * k1_175875602;
  o1 *= -k0_899976223;
  o2 *= -k2_562915447;
  o3 = o3 * -k1_961570560 + z5;
  o4 = o4 * -k0_390180644 + z5;
  at(7) = Descale(t4 * k0_298631336 + o1 + o3, productBits);
  at(5) = Descale(t5 * k2_053119869 + o2 + o4, productBits);
  at(3) = Descale(t6 * k3_072711026 + o2 + o3, productBits);
  at(1) = Descale(t7 * k1_501321110 + o1 + o4, productBits);
}

// Level-shifted samples (row by row) to 8 times the coefficients (natural order), in place.
void ForwardDct(int32_t* block) {
  for (int y = 0; y < 8; ++y) Dct8(block + 8 * y, 1, kPass1Bits, kConstBits - kPass1Bits);
  for (int x = 0; x < 8; ++x) Dct8(block + x, 8, -kPass1Bits, kConstBits + kPass1Bits);
}

// Division by 8 times a table entry (8..2040) as a multiplication: with m = ceil(2^32 / d), the
// product's excess over n / d stays below 1 / d for n < 2^16, too little to pass an integer.
struct Divisors {
  uint32_t half[64];
  uint64_t multiplier[64];
};
Divisors DivisorsOf(const int* table) {
  Divisors d;
  for (int k = 0; k < 64; ++k) {
    uint64_t divisor = 8 * uint64_t(table[k]);
    d.half[k] = uint32_t(divisor / 2);
    d.multiplier[k] = ((uint64_t(1) << 32) + divisor - 1) / divisor;
  }
  return d;
}

// Rounded half away from zero, in zigzag order, held to baseline's ranges: DC differences then
// fit 11 bits and AC values 10.
void Quantise(const int32_t* coefficients, const Divisors& d, int* zigzag) {
  for (int k = 0; k < 64; ++k) {
    int natural = kJpegZigzag[k];
    int32_t c = coefficients[natural];
    uint32_t magnitude = uint32_t(c < 0 ? -c : c) + d.half[natural];
    int32_t q = int32_t((magnitude * d.multiplier[natural]) >> 32);
    int32_t v = c < 0 ? -q : q;
    int32_t low = k == 0 ? -1024 : -1023;
    zigzag[k] = int(v < low ? low : v > 1023 ? 1023 : v);
  }
}

// ---- Layout

struct Component {
  int h = 1, v = 1;  // sampling factors
  int table = 0;     // 0 luminance, 1 chrominance (quantisation and Huffman alike)
};

struct Layout {
  int count = 0;
  Component components[3];
  int maxH = 1, maxV = 1;
  uint32_t mcuWidth = 8, mcuHeight = 8;
  uint32_t mcusAcross = 0, mcuRows = 0;
  uint32_t paddedWidth = 0;
};

bool LumaFactors(ChromaSubsampling s, int* h, int* v) {
  switch (s) {
    case ChromaSubsampling::None444: *h = 1, *v = 1; return true;
    case ChromaSubsampling::Half422: *h = 2, *v = 1; return true;
    case ChromaSubsampling::Quarter420: *h = 2, *v = 2; return true;
    case ChromaSubsampling::Half440: *h = 1, *v = 2; return true;
    default: return false;
  }
}

bool MakeLayout(const JpegEncoding& e, Layout* l) {
  if (e.width < 1 || e.width > 65535 || e.height < 1 || e.height > 65535) return false;
  if (e.quality < 1 || e.quality > 100) return false;
  if (e.components == 1) {
    l->count = 1;
  } else if (e.components == 3) {
    l->count = 3;
    if (!LumaFactors(e.subsampling, &l->maxH, &l->maxV)) return false;
    l->components[0] = Component{l->maxH, l->maxV, 0};
    l->components[1] = l->components[2] = Component{1, 1, 1};
  } else {
    return false;
  }
  l->mcuWidth = 8 * uint32_t(l->maxH);
  l->mcuHeight = 8 * uint32_t(l->maxV);
  l->mcusAcross = (e.width + l->mcuWidth - 1) / l->mcuWidth;
  l->mcuRows = (e.height + l->mcuHeight - 1) / l->mcuHeight;
  l->paddedWidth = l->mcusAcross * l->mcuWidth;
  return true;
}

// ---- Headers

void PushBe16(Bytes* b, uint32_t v) {
  b->push_back(uint8_t(v >> 8));
  b->push_back(uint8_t(v));
}

void PushMarker(Bytes* b, uint8_t marker, size_t length) {  // length counts itself
  b->push_back(0xFF);
  b->push_back(marker);
  PushBe16(b, uint32_t(length));
}

void PushHeaders(const JpegEncoding& e, const Layout& l, const int (*tables)[64], Bytes* b) {
  b->insert(b->end(), {0xFF, 0xD8});
  PushMarker(b, 0xE0, 16);
  b->insert(b->end(), {'J', 'F', 'I', 'F', 0, 1, 1});
  bool dpi = e.dpiX != 0 && e.dpiY != 0;
  b->push_back(dpi ? 1 : 0);
  PushBe16(b, dpi ? e.dpiX : 1);
  PushBe16(b, dpi ? e.dpiY : 1);
  b->insert(b->end(), {0, 0});  // no thumbnail

  int tableCount = l.count == 1 ? 1 : 2;
  PushMarker(b, 0xDB, 2 + 65 * size_t(tableCount));
  for (int id = 0; id < tableCount; ++id) {
    b->push_back(uint8_t(id));  // 8-bit entries
    for (int k = 0; k < 64; ++k) b->push_back(uint8_t(tables[id][kJpegZigzag[k]]));
  }

  PushMarker(b, 0xC0, 8 + 3 * size_t(l.count));
  b->push_back(8);
  PushBe16(b, e.height);
  PushBe16(b, e.width);
  b->push_back(uint8_t(l.count));
  for (int i = 0; i < l.count; ++i) {
    const Component& c = l.components[i];
    b->insert(b->end(), {uint8_t(i + 1), uint8_t(c.h << 4 | c.v), uint8_t(c.table)});
  }

  size_t dhtLength = 2;
  for (int id = 0; id < tableCount; ++id) dhtLength += 2 * 17 + kDcTables[id].symbolCount + kAcTables[id].symbolCount;
  PushMarker(b, 0xC4, dhtLength);
  for (int id = 0; id < tableCount; ++id) {
    for (int ac = 0; ac < 2; ++ac) {
      const HuffmanTable& s = ac ? kAcTables[id] : kDcTables[id];
      b->push_back(uint8_t(ac << 4 | id));
      b->insert(b->end(), s.bits, s.bits + 16);
      b->insert(b->end(), s.symbols, s.symbols + s.symbolCount);
    }
  }

  PushMarker(b, 0xDA, 6 + 2 * size_t(l.count));
  b->push_back(uint8_t(l.count));
  for (int i = 0; i < l.count; ++i) {
    int t = l.components[i].table;
    b->insert(b->end(), {uint8_t(i + 1), uint8_t(t << 4 | t)});
  }
  b->insert(b->end(), {0, 63, 0});  // the whole spectrum, no successive approximation
}

// ---- Samples: one row of MCUs, each component at full resolution, padded by replication

// The JFIF conversion in libjpeg's fixed point: 16 fraction bits, rounded; the chroma offset is a
// half less one so that the largest value still rounds to 255.
struct ColourConversion {
  int32_t y[3], cb[3], cr[3];
};
int32_t Fix(double x) { return int32_t(x * 65536 + 0.5); }
const ColourConversion kJfif = {{Fix(0.299), Fix(0.587), Fix(0.114)},
                                {-Fix(0.16874), -Fix(0.33126), Fix(0.5)},
                                {Fix(0.5), -Fix(0.41869), -Fix(0.08131)}};

uint8_t Convert(const int32_t* weights, const uint8_t* rgb, int32_t offset) {
  return uint8_t((weights[0] * rgb[0] + weights[1] * rgb[1] + weights[2] * rgb[2] + offset) >> 16);
}

struct Planes {
  std::vector<uint8_t> samples[3];  // mcuHeight rows of paddedWidth each
};

void ConvertRow(const JpegEncoding& e, const Layout& l, const uint8_t* pixels, uint32_t y, Planes* p) {
  size_t base = size_t{y} * l.paddedWidth;
  if (l.count == 1) {
    std::memcpy(&p->samples[0][base], pixels, e.width);
  } else {
    const int32_t half = 1 << 15, chromaOffset = (128 << 16) + half - 1;
    for (uint32_t x = 0; x < e.width; ++x) {
      const uint8_t* rgb = pixels + 3 * size_t{x};
      p->samples[0][base + x] = Convert(kJfif.y, rgb, half);
      p->samples[1][base + x] = Convert(kJfif.cb, rgb, chromaOffset);
      p->samples[2][base + x] = Convert(kJfif.cr, rgb, chromaOffset);
    }
  }
  for (int c = 0; c < l.count; ++c)
    for (uint32_t x = e.width; x < l.paddedWidth; ++x) p->samples[c][base + x] = p->samples[c][base + e.width - 1];
}

void FillMcuRow(const JpegEncoding& e, const Layout& l, uint32_t mcuRow, JpegRowSource rows, void* rowContext,
                uint8_t* pixels, Planes* p) {
  for (uint32_t y = 0; y < l.mcuHeight; ++y) {
    uint32_t row = mcuRow * l.mcuHeight + y;
    if (row < e.height) {
      rows(rowContext, row, pixels);
      ConvertRow(e, l, pixels, y, p);
    } else {
      for (int c = 0; c < l.count; ++c) {
        uint8_t* s = p->samples[c].data();
        std::memcpy(s + size_t{y} * l.paddedWidth, s + size_t{y - 1} * l.paddedWidth, l.paddedWidth);
      }
    }
  }
}

// One block of a component, level-shifted. A subsampled component's sample is the mean of the
// full-resolution samples it covers; past the component's own last column and row its last
// sample is repeated, as decoders' padding expects (repeating full-resolution samples instead
// moves a small image's mean, which at low quality flips its DC).
void GatherBlock(const JpegEncoding& e, const Layout& l, const Planes& p, int c, uint32_t mcuRow,
                 uint32_t blockX, uint32_t blockY, int32_t* block) {
  const Component& comp = l.components[c];
  uint32_t fx = uint32_t(l.maxH / comp.h), fy = uint32_t(l.maxV / comp.v);
  uint32_t shift = fx / 2 + fy / 2, half = (1u << shift) >> 1;  // fx, fy are 1 or 2
  uint32_t lastX = (e.width + fx - 1) / fx - 1, lastY = (e.height + fy - 1) / fy - 1;
  uint32_t firstRow = mcuRow * (l.mcuHeight / fy);  // this MCU row's first row of the component
  const uint8_t* s = p.samples[c].data();
  for (uint32_t j = 0; j < 8; ++j) {
    uint32_t y = firstRow + blockY * 8 + j;
    const uint8_t* row = s + size_t{(y < lastY ? y : lastY) - firstRow} * fy * l.paddedWidth;
    for (uint32_t i = 0; i < 8; ++i) {
      uint32_t x = blockX * 8 + i;
      const uint8_t* at = row + size_t{x < lastX ? x : lastX} * fx;
      uint32_t sum = at[0];
      if (fx == 2) sum += at[1];
      if (fy == 2) sum += fx == 2 ? at[l.paddedWidth] + at[l.paddedWidth + 1] : at[l.paddedWidth];
      block[j * 8 + i] = int32_t((sum + half) >> shift) - 128;
    }
  }
}

struct Encoder {
  int tables[2][64];
  Divisors divisors[2];
  HuffmanCodes dc[2], ac[2];
  int prediction[3] = {};
};

void EncodeMcuRow(const JpegEncoding& e, const Layout& l, const Planes& p, uint32_t mcuRow, Encoder* enc,
                  BitWriter* w) {
  int32_t block[64];
  int zigzag[64];
  for (uint32_t m = 0; m < l.mcusAcross; ++m)
    for (int c = 0; c < l.count; ++c) {
      const Component& comp = l.components[c];
      for (int by = 0; by < comp.v; ++by)
        for (int bx = 0; bx < comp.h; ++bx) {
          GatherBlock(e, l, p, c, mcuRow, m * uint32_t(comp.h) + uint32_t(bx), uint32_t(by), block);
          ForwardDct(block);
          Quantise(block, enc->divisors[comp.table], zigzag);
          EncodeBlock(w, zigzag, &enc->prediction[c], enc->dc[comp.table], enc->ac[comp.table]);
        }
    }
}

bool Encode(const JpegEncoding& e, const Layout& l, JpegRowSource rows, void* rowContext, ByteSink sink,
            void* sinkContext) {
  Encoder enc;
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 64; ++k) enc.tables[t][k] = IjgQuantisationEntry(t == 1, k, e.quality);
    enc.divisors[t] = DivisorsOf(enc.tables[t]);
    enc.dc[t] = CodesOf(kDcTables[t]);
    enc.ac[t] = CodesOf(kAcTables[t]);
  }
  Bytes out;
  PushHeaders(e, l, enc.tables, &out);
  Planes planes;
  for (int c = 0; c < l.count; ++c) planes.samples[c].resize(size_t{l.mcuHeight} * l.paddedWidth);
  std::vector<uint8_t> pixels(size_t{e.width} * size_t(l.count));
  BitWriter w{&out};
  const size_t flushAt = 1 << 16;
  for (uint32_t r = 0; r < l.mcuRows; ++r) {
    FillMcuRow(e, l, r, rows, rowContext, pixels.data(), &planes);
    EncodeMcuRow(e, l, planes, r, &enc, &w);
    if (out.size() >= flushAt) {
      if (!sink(sinkContext, out.data(), out.size())) return false;
      out.clear();
    }
  }
  w.PadToByte();
  out.insert(out.end(), {0xFF, 0xD9});
  return sink(sinkContext, out.data(), out.size());
}

}  // namespace

bool WriteJpeg(const JpegEncoding& encoding, JpegRowSource rows, void* rowContext, ByteSink sink,
               void* sinkContext) {
  Layout layout;
  if (!MakeLayout(encoding, &layout)) return false;
  try {
    return Encode(encoding, layout, rows, rowContext, sink, sinkContext);
  } catch (const std::bad_alloc&) {
    return false;
  }
}
