// Temporary output names: made, recognised, and their owner read back.
#include "host/win32/temporary_name.h"

#include "host/messages/message_text.h"

namespace {

const std::wstring kSuffix = L".wakusen-part";


// Reads decimal digits from text[*at] on, up to `stop`; false without any, or above limit.
bool ReadNumber(const std::wstring& text, size_t* at, wchar_t stop, uint64_t limit, uint64_t* value) {
  size_t start = *at;
  *value = 0;
  while (*at < text.size() && text[*at] >= L'0' && text[*at] <= L'9') {
    *value = *value * 10 + static_cast<uint64_t>(text[*at] - L'0');
    if (*value > limit) return false;
    ++*at;
  }
  return *at > start && *at < text.size() && text[*at] == stop;
}

}  // namespace

std::wstring TemporaryOutputName(const std::wstring& path, uint32_t processId, uint64_t call) {
  return path + L"." + std::to_wstring(processId) + L"-" + std::to_wstring(call) + kSuffix;
}

bool IsTemporaryOutputName(const std::wstring& fileName) {
  return EndsWith(fileName, kSuffix);
}

bool TemporaryOutputOwner(const std::wstring& fileName, uint32_t* processId) {
  if (!EndsWith(fileName, kSuffix)) return false;
  std::wstring stem = fileName.substr(0, fileName.size() - kSuffix.size());
  size_t dot = stem.find_last_of(L'.');
  if (dot == std::wstring::npos || dot == 0) return false;
  size_t at = dot + 1;
  uint64_t pid = 0, call = 0;
  stem += L'$';  // a stop after the call number
  if (!ReadNumber(stem, &at, L'-', 0xFFFFFFFFu, &pid)) return false;
  ++at;
  if (!ReadNumber(stem, &at, L'$', UINT64_MAX / 10 - 9, &call) || at != stem.size() - 1) return false;
  *processId = static_cast<uint32_t>(pid);
  return true;
}
