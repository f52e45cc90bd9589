// Signed 32-bit arithmetic with a defined result for every input, shared by the settings, the
// fields and the picker. C++ division already truncates toward zero, also for negative
// numerators, as the colour formulas need.
#pragma once
#include <cstdint>

// The low 32 bits as a two's-complement number: what wrapping 32-bit arithmetic gives. Inline:
// the colour conversion calls it several times for every pixel of the wheel.
inline int32_t Wrap32(int64_t value) {
  const uint32_t low = static_cast<uint32_t>(value);
  // By value, without relying on an implementation-defined narrowing.
  return low <= 0x7FFFFFFFu ? static_cast<int32_t>(low) : -static_cast<int32_t>(~low) - 1;
}

// Limited to the 32-bit range.
int32_t Saturate32(int64_t value);

// Limited to 0..255, the range of a channel byte.
int32_t ClampToByte(int64_t value);

// Truncated toward zero and limited to the 32-bit range; NaN gives 0.
int32_t Truncate32(double value);

// numerator / divisor truncating toward zero; 0 for a zero divisor, and the wrapped quotient
// for INT32_MIN / -1, so that a conversion fed nonsense still returns.
int32_t Quotient32(int32_t numerator, int32_t divisor);
