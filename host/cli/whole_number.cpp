// A strict decimal reader: no spaces, no base prefixes, nothing beyond 32 bits.
#include "host/cli/whole_number.h"

#include <climits>

std::optional<int32_t> ParseWholeNumber(const std::wstring& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + (text[i] - L'0');
    // Lets 2147483648 through for now, as a minus sign turns it into INT32_MIN. Checking at every
    // digit also keeps the 64-bit value from overflowing.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // Without a minus sign, 2147483648 is refused here.
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}
