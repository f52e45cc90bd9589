// The rules behind the dialogs' numeric edit fields: how a field's text is scanned, clamped,
// stepped and written. Portable, so that they can be tested and fuzzed without a window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// A field is read through a buffer of 30 characters: the terminator takes the last one.
constexpr size_t kFieldReadBufferChars = 30;
constexpr size_t kFieldScannedChars = kFieldReadBufferChars - 1;

// The low 16 bits of a WM_VSCROLL request that step a field; every other code leaves it.
constexpr uint16_t kScrollLineUp = 0;    // SB_LINEUP, the upper arrow
constexpr uint16_t kScrollLineDown = 1;  // SB_LINEDOWN, the lower arrow
constexpr uint16_t kScrollEnd = 8;       // SB_ENDSCROLL, sent when the button is released

// Scans the first 29 characters of `text` as "%d" does: white space, an optional sign, one or
// more digits, and the rest ignored. Numbers beyond 32 bits saturate at INT32_MIN / INT32_MAX.
// No value when no digit is reached.
std::optional<int32_t> ScanFieldNumber(std::string_view text);

// The two orders in which the fields clamp; they differ only when lower > upper.
int32_t ClampLowerFirst(int64_t value, int32_t upper, int32_t lower);
int32_t ClampUpperFirst(int64_t value, int32_t upper, int32_t lower);

// What reading a field stores: the lower bound for an empty text or one without a number,
// otherwise the number clamped lower bound first.
int32_t ReadFieldValue(std::string_view text, int32_t upper, int32_t lower);

// What stepping a field stores and shows: the number (the lower bound when there is none) moved
// by the arrow in the request's low 16 bits, then clamped upper bound first.
int32_t StepFieldValue(std::string_view text, uintptr_t scrollRequest, int32_t upper,
                       int32_t lower);

// "%d": "-2147483648" is the longest text, 11 characters.
struct FieldNumberText {
  char chars[12];
};
FieldNumberText FormatFieldNumber(int32_t value);
