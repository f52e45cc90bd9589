/*
 * Scans a field's text into a number, clamps it into a range and writes numbers back as text, with
 * no window calls. Reading and stepping both take the lower bound when the scan finds no number,
 * and both clamp last. Nothing is kept between calls.
 */
#include "settings_dialog/int_field_rules.h"

#include <cstdio>
#include <limits>

#include "common/int32_math.h"

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// The C locale's white space, which "%d" skips.
bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int32_t> ScanFieldNumber(std::string_view text) {
  text = text.substr(0, kFieldScannedChars);
  size_t i = 0;
  while (i < text.size() && IsScanSpace(text[i])) ++i;
  bool negative = false;
  // One sign at most is taken: "-+5" stops at the plus and holds no number.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
  // Once past 2^31 the magnitude saturates either way; stop growing it so it stays in 64 bits.
  int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    // The largest magnitude still extended is 2147483648, which becomes at most 21474836489. Later
    // digits are passed over but not counted.
    if (magnitude <= kInt32Max + 1) magnitude = magnitude * 10 + (text[i] - '0');
  }
  return Saturate32(negative ? -magnitude : magnitude);
}

// The last test wins when the bounds are reversed: with lower 5 and upper 3 every value ends as 3
// here and as 5 in ClampUpperFirst.
int32_t ClampLowerFirst(int64_t value, int32_t upper, int32_t lower) {
  if (value < lower) value = lower;
  if (value > upper) value = upper;
  return static_cast<int32_t>(value);
}

int32_t ClampUpperFirst(int64_t value, int32_t upper, int32_t lower) {
  if (value > upper) value = upper;
  if (value < lower) value = lower;
  return static_cast<int32_t>(value);
}

int32_t ReadFieldValue(std::string_view text, int32_t upper, int32_t lower) {
  // An empty text skips the clamp: with those reversed bounds it gives 5, while "abc" gives 3.
  if (text.empty()) return lower;
  return ClampLowerFirst(ScanFieldNumber(text).value_or(lower), upper, lower);
}

int32_t StepFieldValue(std::string_view text, uintptr_t scrollRequest, int32_t upper,
                       int32_t lower) {
  // 64 bits, so that a saturated INT32_MAX can still take its step before it is clamped.
  int64_t value = ScanFieldNumber(text).value_or(lower);
  // The cast drops the high word, so 0xFFFF0001 still steps down.
  switch (static_cast<uint16_t>(scrollRequest)) {
    case kScrollLineUp: ++value; break;
    case kScrollLineDown: --value; break;
    default: break;
  }
  return ClampUpperFirst(value, upper, lower);
}

FieldNumberText FormatFieldNumber(int32_t value) {
  FieldNumberText text{};
  std::snprintf(text.chars, sizeof text.chars, "%d", static_cast<int>(value));
  return text;
}
