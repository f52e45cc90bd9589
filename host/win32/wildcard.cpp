// Wildcards in file names, as cmd.exe reads them, and where in a path they may stand.
#include "host/win32/wildcard.h"

namespace {

constexpr const wchar_t* kWildcards = L"*?";

// \\?\ and \\.\ (either slash) hand a path to the file system as it is.
size_t PrefixLength(const std::wstring& path) {
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  bool prefixed = path.size() >= 4 && separator(path[0]) && separator(path[1]) &&
                  (path[2] == L'?' || path[2] == L'.') && separator(path[3]);
  return prefixed ? 4 : 0;
}

}  // namespace

size_t FileNameStart(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/:");
  size_t start = cut == std::wstring::npos ? 0 : cut + 1;
  size_t prefix = PrefixLength(path);
  return start < prefix ? prefix : start;
}

bool HasWildcard(const std::wstring& path) {
  return path.find_first_of(kWildcards, FileNameStart(path)) != std::wstring::npos;
}

bool HasWildcardInFolder(const std::wstring& path) {
  size_t at = path.find_first_of(kWildcards, PrefixLength(path));
  return at != std::wstring::npos && at < FileNameStart(path);
}

bool MatchesWildcard(const std::wstring& name, const std::wstring& pattern) {
  if (pattern == L"*.*") return true;
  // Greedy with one point to come back to: the last star, and where its run ended.
  size_t n = 0, p = 0, starAt = std::wstring::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      starAt = p++;
      resumeAt = n;
    } else if (starAt != std::wstring::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}
