// Clock times, estimates and console widths for the progress line.
#include "host/messages/progress_text.h"

#include <cstdint>
#include <cwchar>

namespace {

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Wide in East Asian consoles: Hangul Jamo, the CJK blocks from the radicals to Yi, Hangul
// syllables, compatibility ideographs and forms, full-width forms; and what lies beyond the
// basic plane, mostly ideographs and emoji.
bool IsWide(wchar_t c) {
  return (static_cast<uint32_t>(c) >> 16) != 0 ||  // where wchar_t holds a whole code point
          (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6);
}

// The columns of the character at text[i] and how many units it takes.
int ColumnsAt(const std::wstring& text, size_t i, size_t* units) {
  if (IsHighSurrogate(text[i]) && i + 1 < text.size()) {
    *units = 2;
    return 2;
  }
  *units = 1;
  return IsWide(text[i]) ? 2 : 1;
}

}  // namespace

std::wstring ClockText(double seconds) {
  long long whole = seconds > 0 ? static_cast<long long>(seconds) : 0;
  wchar_t text[32];
  if (whole >= 3600) {
    std::swprintf(text, 32, L"%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::swprintf(text, 32, L"%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::optional<double> SecondsLeft(double elapsed, double share) {
  if (elapsed < 1 || share < 0.01) return std::nullopt;
  if (share >= 1) return 0.0;
  return elapsed * (1 - share) / share;
}

int PercentOf(uint64_t done, uint64_t all) {
  if (all == 0) return 0;
  if (done >= all) return 100;
  // In floating point, so that no count overflows; short of all is never shown as 100.
  int percent = static_cast<int>(static_cast<double>(done) * 100 / static_cast<double>(all));
  return percent > 99 ? 99 : percent;
}

int TextColumns(const std::wstring& text) {
  int columns = 0;
  for (size_t i = 0, units = 0; i < text.size(); i += units) columns += ColumnsAt(text, i, &units);
  return columns;
}

std::wstring FitColumns(const std::wstring& text, int columns) {
  if (TextColumns(text) <= columns) return text;
  const int kept = columns - 3;  // room for "..."
  if (kept < 0) return std::wstring(static_cast<size_t>(columns > 0 ? columns : 0), L'.');
  std::wstring fitted;
  int used = 0;
  for (size_t i = 0, units = 0; i < text.size(); i += units) {
    int width = ColumnsAt(text, i, &units);
    if (used + width > kept) break;
    fitted.append(text, i, units);
    used += width;
  }
  return fitted + L"...";
}
