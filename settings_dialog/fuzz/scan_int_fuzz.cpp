// Field scanning on arbitrary text: checked against the C library's own decimal scanner, and
// reading and stepping must land in the range whatever the text holds.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "settings_dialog/int_field_rules.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();

// What the field shows after GetWindowTextA: cut to 29 characters, ending at the first NUL.
std::string FieldText(std::string_view data) {
  return std::string(data.substr(0, kFieldScannedChars).data(),
                     strnlen(data.data(), std::min(data.size(), kFieldScannedChars)));
}

// strtoll saturates at 64 bits, which lies beyond 32 on both sides, so clamping it gives the
// saturated 32-bit number. It also accepts "%d"'s white space, sign and digits, and no more in
// the C locale.
std::optional<int32_t> Reference(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return std::nullopt;
  if (n < kMin) return static_cast<int32_t>(kMin);
  if (n > kMax) return static_cast<int32_t>(kMax);
  return static_cast<int32_t>(n);
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "scan_int_fuzz: %s\n", what);
    std::abort();
  }
}

struct Range {
  int32_t upper, lower;
};

constexpr Range kRanges[] = {
    {256, 1}, {32, 1}, {0, 0}, {-1, -10}, {static_cast<int32_t>(kMax), static_cast<int32_t>(kMin)},
    {static_cast<int32_t>(kMax), static_cast<int32_t>(kMax)},
    {static_cast<int32_t>(kMin), static_cast<int32_t>(kMin)},
};
constexpr uintptr_t kRequests[] = {kScrollLineUp, kScrollLineDown, kScrollEnd, 0xFFFF0001u};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  std::string text = FieldText(data);
  std::optional<int32_t> scanned = ScanFieldNumber(text);

  Check(scanned == Reference(text), "scan differs from strtoll");
  // The scanner looks at no more than 29 characters and stops at a NUL.
  Check(ScanFieldNumber(data) == scanned, "scan looked past 29 characters or a NUL");
  // Up to 9 digits cannot overflow, so sscanf itself is defined and must agree.
  if (text.size() <= 9) {
    int n = 0;
    bool found = std::sscanf(text.c_str(), "%d", &n) == 1;
    Check(found == scanned.has_value() && (!found || n == *scanned), "scan differs from sscanf");
  }
  if (scanned) {
    Check(ScanFieldNumber(FormatFieldNumber(*scanned).chars) == scanned, "format does not scan back");
    Check(FormatFieldNumber(*scanned).chars == std::to_string(*scanned), "format is not plain %d");
  }

  for (const Range& r : kRanges) {
    int32_t read = ReadFieldValue(text, r.upper, r.lower);
    Check(read >= r.lower && read <= r.upper, "read outside the range");
    if (scanned && *scanned >= r.lower && *scanned <= r.upper) Check(read == *scanned, "read moved a number in range");
    if (!scanned) Check(read == r.lower, "no number did not read as the lower bound");
    if (scanned) Check(read == std::clamp<int64_t>(*scanned, r.lower, r.upper), "read did not clamp to the nearer bound");
    for (uintptr_t request : kRequests) {
      int32_t stepped = StepFieldValue(text, request, r.upper, r.lower);
      Check(stepped >= r.lower && stepped <= r.upper, "step outside the range");
      int64_t start = scanned ? *scanned : r.lower;
      int64_t delta = static_cast<uint16_t>(request) == kScrollLineUp     ? 1
                      : static_cast<uint16_t>(request) == kScrollLineDown ? -1
                                                                          : 0;
      int64_t moved = start + delta;
      if (moved >= r.lower && moved <= r.upper) Check(stepped == moved, "step is not one");
      Check(stepped == std::clamp<int64_t>(moved, r.lower, r.upper), "step did not clamp to the nearer bound");
      // A stepped field is read again through its change notification: it must hold still.
      Check(ReadFieldValue(FormatFieldNumber(stepped).chars, r.upper, r.lower) == stepped,
            "reading a stepped field changed it");
    }
  }
  return 0;
}
