// Placeholders, paths and format names as wakusen-host's messages write them.
#include "host/messages/message_text.h"

#include <algorithm>
#include <cwctype>

std::wstring FillMessage(const std::wstring& pattern, const std::vector<std::wstring>& arguments) {
  std::wstring text;
  for (size_t i = 0; i < pattern.size(); ++i) {
    wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
    if (pattern[i] != L'%' || !(next == L'%' || (next >= L'1' && next <= L'9'))) {
      text += pattern[i];
      continue;
    }
    ++i;
    if (next == L'%') {
      text += L'%';
    } else if (static_cast<size_t>(next - L'1') < arguments.size()) {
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
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::wstring FormatNameOfPath(const std::wstring& path) {
  size_t dot = path.find_last_of(L'.');
  if (dot == std::wstring::npos || path.find_first_of(L"\\/", dot) != std::wstring::npos) return L"";
  std::wstring extension = path.substr(dot + 1);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  if (extension == L"png") return L"PNG";
  if (extension == L"jpg" || extension == L"jpeg") return L"JPEG";
  if (extension == L"bmp") return L"BMP";
  if (extension == L"tif" || extension == L"tiff") return L"TIFF";
  return L"";
}
