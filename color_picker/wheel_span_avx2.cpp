// The wheel's hue and saturation four pixels at a time in AVX2, for processors that have it.
// Everything defined in this file is compiled for AVX2 and reached only through the run-time
// choice; the shared kernel has internal linkage, so no other file can pick up its copy.
#include <immintrin.h>

#include <cstdint>

#include "color_picker/wheel_span.h"

#include "line_output/avx2_region_begin.h"

#include "color_picker/wheel_span_kernel.h"

namespace {

// Supplies the shared kernel's `L`: four doubles a step for hue and saturation, eight floats for
// the colours. Comparisons yield lanes of all ones or all zeros, which Select, And and AndNot take
// as masks.
struct Avx2Lanes {
  using D = __m256d;
  static constexpr int32_t kLanes = 4;
  static D Set(double v) { return _mm256_set1_pd(v); }
  // The intrinsic lists the highest lane first, so lane 0 holds 0 and stands for the leftmost
  // pixel.
  static D LaneIndices() { return _mm256_set_pd(3.0, 2.0, 1.0, 0.0); }
  static D Add(D a, D b) { return _mm256_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm256_div_pd(a, b); }
  static D Sqrt(D a) { return _mm256_sqrt_pd(a); }
  static D Min(D a, D b) { return _mm256_min_pd(a, b); }
  static D Max(D a, D b) { return _mm256_max_pd(a, b); }
  static D And(D a, D b) { return _mm256_and_pd(a, b); }
  static D Xor(D a, D b) { return _mm256_xor_pd(a, b); }
  static D Abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  static D Greater(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  // blendv takes its second operand where the mask's sign bit is set, hence b before a.
  static D Select(D mask, D a, D b) { return _mm256_blendv_pd(b, a, mask); }
  static void StoreTruncated(int32_t* out, D v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(v));
  }
  // Bit i is set where lane i differs. If only lane 2 does, movemask gives 11, and ~11 & 15 is 4;
  // without the & 15 the high ones would keep the kernel's lane loop running.
  static int32_t DifferentTruncations(D a, D b) {
    const __m128i same = _mm_cmpeq_epi32(_mm256_cvttpd_epi32(a), _mm256_cvttpd_epi32(b));
    return ~_mm_movemask_ps(_mm_castsi128_ps(same)) & 15;
  }

  using F = __m256;
  static constexpr int32_t kFloatLanes = 8;
  static F SetF(float v) { return _mm256_set1_ps(v); }
  static F LoadInts(const int32_t* p) {
    return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F And(F a, F b) { return _mm256_and_ps(a, b); }
  static F AndNot(F a, F b) { return _mm256_andnot_ps(a, b); }  // b and not a
  static F Or(F a, F b) { return _mm256_or_ps(a, b); }
  static F Abs(F a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
  // Goes through int32, so it suits only values in that range; the kernel's stay below 2^17.
  static F Truncate(F a) { return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(a)); }
  static F Greater(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static F Select(F mask, F a, F b) { return _mm256_blendv_ps(b, a, mask); }
  // Nothing masks the channels, so each must truncate to 0..255 or it would spill into its
  // neighbour: blue 1, green 2, red 3 give 0x030201.
  static void StoreBgr(uint32_t* out, F blue, F green, F red) {
    const __m256i word = _mm256_or_si256(
        _mm256_cvttps_epi32(blue), _mm256_or_si256(_mm256_slli_epi32(_mm256_cvttps_epi32(green), 8),
                                            _mm256_slli_epi32(_mm256_cvttps_epi32(red), 16)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), word);
  }
};

}  // namespace

// A count above kWheelBlock would overrun the kernel's local hue and saturation arrays.
void WheelPixelsAvx2(int32_t firstDx, int32_t count, int32_t dy, int32_t radius, uint32_t* bgr) {
  WheelPixels<Avx2Lanes>(firstDx, count, dy, radius, bgr);
}

// For a count of 9 it reads 16 elements of hue and of saturation and writes 16 words.
void FullValueColoursAvx2(const int32_t* hue, const int32_t* saturation, int32_t count,
                          uint32_t* bgr) {
  FullValueColours<Avx2Lanes>(hue, saturation, count, bgr);
}

#include "line_output/avx2_region_end.h"
