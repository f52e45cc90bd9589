// Placeholders, paths and format names as wakusen-host's messages write them.
#include "host/messages/message_text.h"

#include <algorithm>

#include "host/formats/image_signature.h"

std::wstring FillMessage(const std::wstring& pattern, const std::vector<std::wstring>& arguments) {
  std::wstring text;
  for (size_t i = 0; i < pattern.size(); ++i) {
    wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
    // A percent sign before anything else, "%0" or the pattern's end included, stays as written.
    // Only one digit is read, so "%10" is %1 followed by "0".
    if (pattern[i] != L'%' || !(next == L'%' || (next >= L'1' && next <= L'9'))) {
      text += pattern[i];
      continue;
    }
    ++i;
    if (next == L'%') {
      text += L'%';
    } else if (static_cast<size_t>(next - L'1') < arguments.size()) {
      // Appended without being scanned again, so a "%1" within a path stays literal.
      text += arguments[next - L'1'];
    }
  }
  return text;
}

std::wstring DisplayPath(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  // The size test keeps the unsigned subtraction from wrapping.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::wstring FormatNameOfPath(const std::wstring& path) { return FormatName(FormatNamedBy(path)); }
