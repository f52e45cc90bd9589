// The line packing in AVX2, for processors that have it: 16 pixels a step for the dithered
// words, 8 for the usual 32-bit layout. Everything defined here is compiled for AVX2 and
// reached only through the run-time choice.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "line_output/pixel_packing_kernels.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// Pixels i..i+3 in the low half and i+4..i+7 in the high half, 16 bytes read for each four:
// the last read ends 4 bytes past pixel i + 7.
__m256i LoadEight(const uint8_t* bgr) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 12));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Each half's four 3-byte pixels into four 4-byte ones: blue, green, red, zero.
__m256i SpreadToQuads(__m256i v) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  return _mm256_shuffle_epi8(v, spread);
}

// Per byte of eight quads: blue, green, red, fourth.
__m256i PerChannel(const uint8_t (&five)[8], const uint8_t (&green)[8], uint8_t fourth) {
  alignas(32) uint8_t bytes[32];
  for (int32_t p = 0; p < 8; ++p) {
    bytes[4 * p] = five[p];
    bytes[4 * p + 1] = green[p];
    bytes[4 * p + 2] = five[p];
    bytes[4 * p + 3] = fourth;
  }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

}  // namespace

int32_t PackWordsAvx2(uint8_t* row, const uint8_t* line, int32_t count, const LineDither& dither) {
  // The fourth byte is zero and stays zero: its addend is 0 and its limit 0.
  const __m256i addend = PerChannel(dither.five, dither.green, 0);
  const uint8_t limit5[8] = {247, 247, 247, 247, 247, 247, 247, 247};
  uint8_t limitGreen[8];
  for (uint8_t& l : limitGreen) l = dither.greenLimit;
  const __m256i limit = PerChannel(limit5, limitGreen, 0);
  const uint8_t top5[8] = {0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8};
  uint8_t topGreen[8];
  for (uint8_t& t : topGreen) t = dither.sixBitGreen ? 0xFC : 0xF8;
  const __m256i top = PerChannel(top5, topGreen, 0);
  // Eight times the word from the kept top bits (blue b << 3, green g << 2 or << 3, red r << 3):
  // blue + 64 green + 2048 red in 5-6-5, blue + 32 green + 1024 red in 5-5-5, summed as byte
  // pairs and then as 16-bit pairs.
  const __m256i bytePairs = dither.sixBitGreen ? _mm256_set1_epi32(0x00084001)
                                               : _mm256_set1_epi32(0x00042001);
  const __m256i wordPairs = _mm256_set1_epi32(0x01000001);
  int32_t i = 0;
  for (; i + 18 <= count; i += 16) {  // the last read ends 4 bytes past pixel i + 15
    const uint8_t* bgr = line + 3 * static_cast<size_t>(i);
    __m256i halves[2];
    for (int32_t h = 0; h < 2; ++h) {
      const __m256i c = SpreadToQuads(LoadEight(bgr + 24 * h));
      const __m256i raised =
          _mm256_adds_epu8(c, _mm256_andnot_si256(_mm256_cmpeq_epi8(c, limit), addend));
      const __m256i kept = _mm256_and_si256(raised, top);
      const __m256i eightTimes = _mm256_madd_epi16(_mm256_maddubs_epi16(kept, bytePairs), wordPairs);
      halves[h] = _mm256_srli_epi32(eightTimes, 3);
    }
    // The pack works within each 128-bit half; the permutation restores pixel order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(halves[0], halves[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 2 * static_cast<size_t>(i)), words);
  }
  return i;
}

int32_t PlaceQuadsAvx2(uint8_t* row, const uint8_t* line, int32_t count) {
  const __m256i fourth = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t i = 0;
  for (; i + 10 <= count; i += 8) {  // the last read ends 4 bytes past pixel i + 7
    const __m256i quads = SpreadToQuads(LoadEight(line + 3 * static_cast<size_t>(i)));
    __m256i* pixel = reinterpret_cast<__m256i*>(row + 4 * static_cast<size_t>(i));
    _mm256_storeu_si256(pixel, _mm256_blendv_epi8(quads, _mm256_loadu_si256(pixel), fourth));
  }
  return i;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
