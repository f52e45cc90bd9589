// The wheel's hue and saturation two pixels at a time in SSE2, the baseline of every x86-64.
#include <emmintrin.h>

#include <cstdint>

#include "color_picker/wheel_span.h"
#include "color_picker/wheel_span_kernel.h"

namespace {

struct Sse2Lanes {
  using D = __m128d;
  static constexpr int32_t kLanes = 2;
  static D Set(double v) { return _mm_set1_pd(v); }
  static D LaneIndices() { return _mm_set_pd(1.0, 0.0); }
  static D Add(D a, D b) { return _mm_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm_div_pd(a, b); }
  static D Sqrt(D a) { return _mm_sqrt_pd(a); }
  static D Min(D a, D b) { return _mm_min_pd(a, b); }
  static D Max(D a, D b) { return _mm_max_pd(a, b); }
  static D And(D a, D b) { return _mm_and_pd(a, b); }
  static D Xor(D a, D b) { return _mm_xor_pd(a, b); }
  static D Abs(D a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
  static D Greater(D a, D b) { return _mm_cmpgt_pd(a, b); }
  static D Select(D mask, D a, D b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
  static void StoreTruncated(int32_t* out, D v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvttpd_epi32(v));
  }
  // Bit k set when lane k truncates differently in a and b.
  static int32_t DifferentTruncations(D a, D b) {
    const __m128i same = _mm_cmpeq_epi32(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
    return ~_mm_movemask_ps(_mm_castsi128_ps(same)) & 3;
  }
};

}  // namespace

void WheelHueAndSaturationSse2(int32_t firstDx, int32_t count, int32_t dy, int32_t radius,
                               int32_t* hue, int32_t* saturation) {
  HueAndSaturation<Sse2Lanes>(firstDx, count, dy, radius, hue, saturation);
}
