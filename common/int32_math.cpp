/*
 * Brings 64-bit integers, doubles and quotients into 32 bits by testing the cases that C++ leaves
 * undefined before the cast or division that would meet them.
 */
#include "common/int32_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();

}  // namespace

int32_t Saturate32(int64_t value) { return static_cast<int32_t>(std::clamp(value, kMin, kMax)); }

int32_t ClampToByte(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, 255)); }

int32_t Truncate32(double value) {
  // NaN fails both comparisons below and would otherwise reach the cast.
  if (std::isnan(value)) return 0;
  // Both bounds are exact doubles; the cast is defined only inside them.
  if (value <= static_cast<double>(kMin)) return static_cast<int32_t>(kMin);
  if (value >= static_cast<double>(kMax)) return static_cast<int32_t>(kMax);
  return static_cast<int32_t>(value);
}

int32_t Quotient32(int32_t numerator, int32_t divisor) {
  if (divisor == 0) return 0;
  // INT32_MIN / -1 is 2^31, which overflows int32_t; negated in 64 bits and wrapped, it comes back
  // as INT32_MIN.
  if (divisor == -1) return Wrap32(-int64_t{numerator});
  return numerator / divisor;
}
