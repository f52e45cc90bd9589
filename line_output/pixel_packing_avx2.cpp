// The line packing in AVX2, for processors that have it: 16 pixels a step for the dithered
// words, 8 for the usual 32-bit layout. Everything defined here is compiled for AVX2 and
// reached only through the run-time choice.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "line_output/pixel_packing_kernels.h"

#include "line_output/avx2_region_begin.h"

namespace {

// Four 3-byte pixels in each half: those from `low` and those from `high`; 16 bytes are read
// from each, 4 past the fourth pixel.
__m256i LoadFours(const uint8_t* low, const uint8_t* high) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

// Each half's four 3-byte pixels into four 4-byte ones: blue, green, red, zero.
__m256i SpreadToQuads(__m256i v) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  return _mm256_shuffle_epi8(v, spread);
}

// The same byte for blue, green and red of every quad, the fourth byte zero.
__m256i PerChannel(uint32_t five, uint32_t green) {
  return _mm256_set1_epi32(static_cast<int32_t>(five | green << 8 | five << 16));
}

// Quads of the addends of pixels 0..3 (`first` true) or 4..7, in both halves.
__m256i AddendQuads(const LineDither& dither, bool first) {
  const __m128i five = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dither.five));
  const __m128i green = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dither.green));
  const __m128i fiveGreen = _mm_unpacklo_epi8(five, green);
  const __m128i fiveZero = _mm_unpacklo_epi8(five, _mm_setzero_si128());
  const __m128i quads = first ? _mm_unpacklo_epi16(fiveGreen, fiveZero)
                              : _mm_unpackhi_epi16(fiveGreen, fiveZero);
  return _mm256_broadcastsi128_si256(quads);
}

}  // namespace

int32_t PackWordsAvx2(uint8_t* row, const uint8_t* line, int32_t count, const LineDither& dither) {
  // One vector holds pixels 0..3 and 8..11 of 16, the other 4..7 and 12..15: the dither repeats
  // every 8 pixels, and the pack below, which works within each half, then yields pixel order.
  const __m256i addends[2] = {AddendQuads(dither, true), AddendQuads(dither, false)};
  // The fourth byte is zero and stays zero: its addend and its limit are 0.
  const __m256i limit = PerChannel(247, dither.greenLimit);
  const __m256i top = PerChannel(0xF8, dither.sixBitGreen ? 0xFC : 0xF8);
  // Eight times the word from the kept top bits (blue b << 3, green g << 2 or << 3, red r << 3):
  // blue + 64 green + 2048 red in 5-6-5, blue + 32 green + 1024 red in 5-5-5, summed as byte
  // pairs and then as 16-bit pairs.
  const __m256i bytePairs = dither.sixBitGreen ? _mm256_set1_epi32(0x00084001)
                                               : _mm256_set1_epi32(0x00042001);
  const __m256i wordPairs = _mm256_set1_epi32(0x01000001);
  int32_t i = 0;
  for (; i + 18 <= count; i += 16) {  // the last read ends 4 bytes past pixel i + 15
    const uint8_t* bgr = line + 3 * static_cast<size_t>(i);
    __m256i eightTimes[2];
    for (int32_t h = 0; h < 2; ++h) {
      const __m256i c = SpreadToQuads(LoadFours(bgr + 12 * h, bgr + 24 + 12 * h));
      const __m256i raised =
          _mm256_adds_epu8(c, _mm256_andnot_si256(_mm256_cmpeq_epi8(c, limit), addends[h]));
      const __m256i kept = _mm256_and_si256(raised, top);
      eightTimes[h] = _mm256_madd_epi16(_mm256_maddubs_epi16(kept, bytePairs), wordPairs);
    }
    const __m256i words = _mm256_packus_epi32(_mm256_srli_epi32(eightTimes[0], 3),
                                              _mm256_srli_epi32(eightTimes[1], 3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 2 * static_cast<size_t>(i)), words);
  }
  return i;
}

int32_t PlaceQuadsAvx2(uint8_t* row, const uint8_t* line, int32_t count) {
  const __m256i fourth = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t i = 0;
  for (; i + 10 <= count; i += 8) {  // the last read ends 4 bytes past pixel i + 7
    const uint8_t* bgr = line + 3 * static_cast<size_t>(i);
    const __m256i quads = SpreadToQuads(LoadFours(bgr, bgr + 12));
    __m256i* pixel = reinterpret_cast<__m256i*>(row + 4 * static_cast<size_t>(i));
    _mm256_storeu_si256(pixel, _mm256_blendv_epi8(quads, _mm256_loadu_si256(pixel), fourth));
  }
  return i;
}

int32_t PlaceQuadsOverZerosAvx2(uint8_t* row, const uint8_t* line, int32_t count) {
  int32_t i = 0;
  for (; i + 10 <= count; i += 8) {
    const uint8_t* bgr = line + 3 * static_cast<size_t>(i);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 4 * static_cast<size_t>(i)),
                        SpreadToQuads(LoadFours(bgr, bgr + 12)));
  }
  return i;
}

#include "line_output/avx2_region_end.h"
