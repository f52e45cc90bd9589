// The wheel's hue and saturation two pixels at a time in SSE2, the baseline of every x86-64.
#include <emmintrin.h>

#include <cstdint>

#include "color_picker/wheel_span.h"
#include "color_picker/wheel_span_kernel.h"

namespace {

// The lane operations that the kernel templates WheelPixels and FullValueColours are instantiated
// with: two doubles in D, four floats in F. Greater yields a mask, all ones or all zeros in each
// lane, and Select and the bitwise operations work on such masks.
struct Sse2Lanes {
  using D = __m128d;
  static constexpr int32_t kLanes = 2;
  static D Set(double v) { return _mm_set1_pd(v); }
  // _mm_set_pd takes the high lane first, so lane 0 holds 0.0 and lane 1 holds 1.0.
  static D LaneIndices() { return _mm_set_pd(1.0, 0.0); }
  static D Add(D a, D b) { return _mm_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm_div_pd(a, b); }
  static D Sqrt(D a) { return _mm_sqrt_pd(a); }
  // The operand order matters: when either input is NaN the instruction returns the second, b. Max
  // does the same.
  static D Min(D a, D b) { return _mm_min_pd(a, b); }
  static D Max(D a, D b) { return _mm_max_pd(a, b); }
  static D And(D a, D b) { return _mm_and_pd(a, b); }
  static D Xor(D a, D b) { return _mm_xor_pd(a, b); }
  // -0.0 has just the sign bit set, and clearing that bit gives the magnitude.
  static D Abs(D a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
  static D Greater(D a, D b) { return _mm_cmpgt_pd(a, b); }
  // A blend from plain SSE2 operations: it picks bit by bit, so a mask lane must be all ones or
  // all zeros.
  static D Select(D mask, D a, D b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
  static void StoreTruncated(int32_t* out, D v) {
    // The two converted integers sit in the low 64 bits, and this store writes just those 8 bytes,
    // so out needs room for two values and not four.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvttpd_epi32(v));
  }
  // Bit k set when lane k truncates differently in a and b.
  static int32_t DifferentTruncations(D a, D b) {
    // The conversion zeroes the upper two integer lanes in both operands, so those compare equal.
    // NaN and values beyond 32 bits convert to INT32_MIN.
    const __m128i same = _mm_cmpeq_epi32(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
    // If lane 1 alone differs, the sign bits read 1101; inverted and masked with 3 they give 2.
    return ~_mm_movemask_ps(_mm_castsi128_ps(same)) & 3;
  }

  using F = __m128;
  static constexpr int32_t kFloatLanes = 4;
  static F SetF(float v) { return _mm_set1_ps(v); }
  static F LoadInts(const int32_t* p) {
    // The load needs no alignment but reads four integers; magnitudes above 2^24 may be rounded in
    // a float.
    return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F And(F a, F b) { return _mm_and_ps(a, b); }
  static F AndNot(F a, F b) { return _mm_andnot_ps(a, b); }  // b and not a
  static F Or(F a, F b) { return _mm_or_ps(a, b); }
  static F Abs(F a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
  // The round trip through int32 holds only for magnitudes below 2^31.
  static F Truncate(F a) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(a)); }
  static F Greater(F a, F b) { return _mm_cmpgt_ps(a, b); }
  static F Select(F mask, F a, F b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
  static void StoreBgr(uint32_t* out, F blue, F green, F red) {
    // Blue lands in bits 0 to 7, green in 8 to 15 and red in 16 to 23: blue 1, green 2, red 3 give
    // 0x00030201. Nothing is masked, so a channel above 255 would spill into its neighbour.
    const __m128i word = _mm_or_si128(
        _mm_cvttps_epi32(blue), _mm_or_si128(_mm_slli_epi32(_mm_cvttps_epi32(green), 8),
                                            _mm_slli_epi32(_mm_cvttps_epi32(red), 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), word);
  }
};

}  // namespace

void WheelPixelsSse2(int32_t firstDx, int32_t count, int32_t dy, int32_t radius, uint32_t* bgr) {
  WheelPixels<Sse2Lanes>(firstDx, count, dy, radius, bgr);
}

void FullValueColoursSse2(const int32_t* hue, const int32_t* saturation, int32_t count,
                          uint32_t* bgr) {
  FullValueColours<Sse2Lanes>(hue, saturation, count, bgr);
}
