// The line packing in SSE2, the baseline of every x86-64: 16 pixels a step for the dithered
// words, 8 for the usual 32-bit layout.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "line_output/pixel_packing_kernels.h"

namespace {

__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Eight addends twice, for 16 pixels.
__m128i Addends(const uint8_t (&addend)[8]) {
  const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(addend));
  return _mm_unpacklo_epi64(eight, eight);
}

// Hidden from the optimiser: clang would merge a half move and the interleave after it into one
// generic shuffle, which SSE2 then spells in five instructions instead of two.
__m128i Opaque(__m128i v) {
  __asm__("" : "+x"(v));
  return v;
}

// The 64-bit halves h1 of `a` and h0 of `b`, side by side.
__m128i MiddleHalves(__m128i a, __m128i b) {
  return Opaque(_mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1)));
}

// The first 24 of 48 bytes (halves h0 h1 | h2 h3 | h4 h5) interleaved with the last 24, h0 with
// h3, h1 with h4, h2 with h5: byte i goes to 2i mod 47.
void InterleaveHalves(__m128i& a, __m128i& b, __m128i& c) {
  const __m128i h3h4 = MiddleHalves(b, c);
  const __m128i x = _mm_unpacklo_epi8(a, h3h4);
  const __m128i y = _mm_unpackhi_epi8(a, h3h4);
  const __m128i z = _mm_unpacklo_epi8(b, Opaque(_mm_srli_si128(c, 8)));
  a = x;
  b = y;
  c = z;
}

// 48 bytes of 16 pixels (blue, green, red) into 16 blues, 16 greens and 16 reds: four rounds
// send byte 3p + c to 48p + 16c = p + 16c (mod 47), channel c's row of 16. The first round
// takes its halves straight from memory.
void Deinterleave(const uint8_t* bgr, __m128i& a, __m128i& b, __m128i& c) {
  const __m128i h0h1 = Load(bgr), h3h4 = Load(bgr + 24);
  a = _mm_unpacklo_epi8(h0h1, h3h4);
  b = _mm_unpackhi_epi8(h0h1, h3h4);
  c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bgr + 16)),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bgr + 40)));
  InterleaveHalves(a, b, c);
  InterleaveHalves(a, b, c);
  InterleaveHalves(a, b, c);
}

// min(c + addend, 255), but `limit` itself unraised; the caller keeps the top bits.
__m128i Dither(__m128i c, __m128i addend, __m128i limit) {
  return _mm_adds_epu8(c, _mm_andnot_si128(_mm_cmpeq_epi8(c, limit), addend));
}

template <bool kSixBitGreen>
int32_t PackWords(uint8_t* row, const uint8_t* line, int32_t count, const LineDither& dither) {
  const __m128i five = Addends(dither.five), green = Addends(dither.green);
  const __m128i limit5 = _mm_set1_epi8(static_cast<char>(247));
  const __m128i limitGreen = _mm_set1_epi8(static_cast<char>(dither.greenLimit));
  const __m128i top5 = _mm_set1_epi8(static_cast<char>(0xF8));
  const __m128i topGreen = _mm_set1_epi8(static_cast<char>(kSixBitGreen ? 0xFC : 0xF8));
  const __m128i low5 = _mm_set1_epi8(0x1F), zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i b, g, r;
    Deinterleave(line + 3 * static_cast<size_t>(i), b, g, r);
    b = _mm_and_si128(_mm_srli_epi16(Dither(b, five, limit5), 3), low5);  // blue >> 3
    g = _mm_and_si128(Dither(g, green, limitGreen), topGreen);
    r = _mm_and_si128(Dither(r, five, limit5), top5);  // red << 3
    // Red's five bits to bit 10 (5-5-5) or 11 (5-6-5) of the word: byte 1 holds bit 8 up.
    if (!kSixBitGreen) r = _mm_srli_epi16(r, 1);
    constexpr int kGreenShift = kSixBitGreen ? 3 : 2;  // green's top bits to bit 5
    const __m128i low = _mm_or_si128(_mm_unpacklo_epi8(b, r),
                                     _mm_slli_epi16(_mm_unpacklo_epi8(g, zero), kGreenShift));
    const __m128i high = _mm_or_si128(_mm_unpackhi_epi8(b, r),
                                      _mm_slli_epi16(_mm_unpackhi_epi8(g, zero), kGreenShift));
    Store(row + 2 * static_cast<size_t>(i), low);
    Store(row + 2 * static_cast<size_t>(i) + 16, high);
  }
  return i;
}

// Pixels i..i+7 as two vectors of four quads. A 16-byte load from pixel k holds pixel k in its
// first 32-bit lane and k + 4 in its last; four such loads and four dword shuffles give both
// vectors, each lane's fourth byte the next pixel's blue. No bit shift: on some processors those
// share a port with the stores.
void QuadsOfEight(const uint8_t* line, int32_t i, __m128i (&quads)[2]) {
  const uint8_t* bgr = line + 3 * static_cast<size_t>(i);
  const auto load = [](const uint8_t* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); };
  const __m128 x = _mm_shuffle_ps(load(bgr), load(bgr + 3), _MM_SHUFFLE(3, 0, 3, 0));  // 0 4 1 5
  const __m128 y = _mm_shuffle_ps(load(bgr + 6), load(bgr + 9), _MM_SHUFFLE(3, 0, 3, 0));  // 2 6 3 7
  quads[0] = _mm_castps_si128(_mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)));
  quads[1] = _mm_castps_si128(_mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Where each pixel's fourth byte comes from.
enum class Fourths { kUnalignedRow, kAlignedRow, kZero };

template <Fourths kFourths>
void PlaceEight(uint8_t* row, const uint8_t* line, int32_t i) {
  __m128i quads[2];
  QuadsOfEight(line, i, quads);
  const __m128i low3 = _mm_set1_epi32(0xFFFFFF);
  if (kFourths == Fourths::kZero) {
    // The quads go whole, their fourth byte cleared: the row is not read.
    Store(row + 4 * static_cast<size_t>(i), _mm_and_si128(quads[0], low3));
    Store(row + 4 * static_cast<size_t>(i) + 16, _mm_and_si128(quads[1], low3));
    return;
  }
  // row ^ ((row ^ quads) & low3): the three bytes from the line, the fourth from the row.
  for (int32_t h = 0; h < 2; ++h) {
    __m128i q = quads[h];
    __m128i* pixels = reinterpret_cast<__m128i*>(row + 4 * static_cast<size_t>(i)) + h;
    if (kFourths == Fourths::kAlignedRow) {
      // The row read straight from memory by both xors: the compiler would load it into a
      // register first, one instruction more of the few that bound this loop.
      __asm__("xorps %[row], %[q]\n\tandps %[low3], %[q]\n\txorps %[row], %[q]\n\tmovaps %[q], %[row]"
              : [q] "+x"(q), [row] "+m"(*pixels)
              : [low3] "x"(low3));
    } else {
      const __m128i old = _mm_loadu_si128(pixels);
      _mm_storeu_si128(pixels, _mm_xor_si128(_mm_and_si128(_mm_xor_si128(old, q), low3), old));
    }
  }
}

// Pixels i..i+3, for what the 8-pixel steps leave: eight bytes from pixel i and eight from pixel
// i + 2, 14 in all, within 5 pixels; each second pixel moves up by a 64-bit shift.
void PlaceFour(uint8_t* row, const uint8_t* line, int32_t i) {
  const __m128i low3 = _mm_set1_epi64x(0xFFFFFF), high3 = _mm_set1_epi64x(0xFFFFFF00000000);
  const __m128i fourth = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const uint8_t* bgr = line + 3 * static_cast<size_t>(i);
  const __m128i pairs = _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bgr))),
                   reinterpret_cast<const double*>(bgr + 6)));
  const __m128i quads =
      _mm_or_si128(_mm_and_si128(pairs, low3), _mm_and_si128(_mm_slli_epi64(pairs, 8), high3));
  uint8_t* pixel = row + 4 * static_cast<size_t>(i);
  Store(pixel, _mm_or_si128(quads, _mm_and_si128(Load(pixel), fourth)));
}

// Eight pixels a step while the last load, 4 bytes past pixel i + 7, stays within the line.
template <Fourths kFourths>
int32_t PlaceEights(uint8_t* row, const uint8_t* line, int32_t i, int32_t count) {
  for (; i + 33 <= count; i += 32) {
    for (int32_t k = 0; k < 32; k += 8) PlaceEight<kFourths>(row, line, i + k);
  }
  for (; i + 9 <= count; i += 8) PlaceEight<kFourths>(row, line, i);
  if (i + 5 <= count) {
    PlaceFour(row, line, i);
    i += 4;
  }
  return i;
}

}  // namespace

int32_t PackWordsSse2(uint8_t* row, const uint8_t* line, int32_t count, const LineDither& dither) {
  return dither.sixBitGreen ? PackWords<true>(row, line, count, dither)
                            : PackWords<false>(row, line, count, dither);
}

int32_t PlaceQuadsSse2(uint8_t* row, const uint8_t* line, int32_t count) {
  // A row of whole 4-byte pixels reaches 16-byte alignment within 3 pixels, placed one by one;
  // SSE2 takes a memory operand only when aligned.
  const uintptr_t address = reinterpret_cast<uintptr_t>(row);
  if (address % 4 != 0) return PlaceEights<Fourths::kUnalignedRow>(row, line, 0, count);
  const int32_t lead = std::min<int32_t>(static_cast<int32_t>((0 - address) % 16 / 4), count);
  for (int32_t i = 0; i < lead; ++i) {
    std::memcpy(row + 4 * static_cast<size_t>(i), line + 3 * static_cast<size_t>(i), 3);
  }
  return PlaceEights<Fourths::kAlignedRow>(row, line, lead, count);
}

int32_t PlaceQuadsOverZerosSse2(uint8_t* row, const uint8_t* line, int32_t count) {
  return PlaceEights<Fourths::kZero>(row, line, 0, count);
}
