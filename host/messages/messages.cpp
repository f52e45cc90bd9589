#include "host/messages/messages.h"

#include <algorithm>
#include <mutex>

#include "host/messages/message_text.h"
#include "host/messages/progress_text.h"

namespace {

std::mutex outputLock;
int progressColumns = 0;  // of the progress line on the console now, under outputLock

constexpr LANGID kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// A string table keeps its strings in blocks of 16, each a length and that many UTF-16 units.
// Looked up by language explicitly: LoadString would take the thread's language instead.
std::wstring LoadTableString(int id, LANGID language) {
  HRSRC block = FindResourceExW(nullptr, MAKEINTRESOURCEW(6) /* RT_STRING */, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (block == nullptr) return L"";
  const auto* units = static_cast<const WCHAR*>(LockResource(LoadResource(nullptr, block)));
  if (units == nullptr) return L"";
  for (int i = 0; i < id % 16; ++i) units += 1 + *units;
  return std::wstring(units + 1, *units);
}

// A console takes the text as it is; a pipe or a file gets UTF-8, whatever the console's code page.
void WriteText(HANDLE out, const std::wstring& text) {
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                  nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

// Spaces over the progress line, the cursor back at its start. outputLock is held.
void EraseProgressLine() {
  if (progressColumns == 0) return;
  WriteText(GetStdHandle(STD_ERROR_HANDLE), L"\r" + std::wstring(static_cast<size_t>(progressColumns), L' ') + L"\r");
  progressColumns = 0;
}

void WriteLine(DWORD stream, const std::wstring& line) {
  std::lock_guard<std::mutex> hold(outputLock);
  EraseProgressLine();
  WriteText(GetStdHandle(stream), line + L"\n");
}

// A column short of the console's width: a line that reaches the last column wraps on some.
int UsableColumns(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return 79;
  int window = info.srWindow.Right - info.srWindow.Left + 1;
  int columns = std::min<int>(window > 0 ? window : info.dwSize.X, info.dwSize.X);
  return std::max(columns - 1, 1);
}

}  // namespace

// The UI language, not the locale: a Japanese Windows shows Japanese menus. Wine takes it from
// LANG (ja_JP.UTF-8 gives 0x0411, C gives 0x0409).
bool UserReadsJapanese() {
  static const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
  return japanese;
}

std::wstring TextIn(bool japanese, int id, const std::vector<std::wstring>& arguments) {
  return FillMessage(LoadTableString(id, japanese ? kJapanese : kEnglish), arguments);
}

std::wstring Text(int id, const std::vector<std::wstring>& arguments) {
  std::wstring text = TextIn(UserReadsJapanese(), id, arguments);
  return text.empty() ? TextIn(false, id, arguments) : text;
}

int Fail(const std::wstring& line) {
  ReportLine(line);
  return 1;
}

std::wstring SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason(text == nullptr ? L"" : text, length);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L'.' || reason.back() == L'。' ||
                             reason.back() == L' '))
    reason.pop_back();
  if (reason.empty()) reason = L"error " + std::to_wstring(error);
  return reason;
}

void PrintLine(const std::wstring& line) { WriteLine(STD_OUTPUT_HANDLE, line); }

bool ErrorStreamIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

void ShowProgressLine(const std::wstring& line) {
  if (!ErrorStreamIsConsole()) return;
  std::lock_guard<std::mutex> hold(outputLock);
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring fitted = FitColumns(line, UsableColumns(console));
  int columns = TextColumns(fitted);
  // What is left of a longer line before is covered with spaces.
  std::wstring cover(static_cast<size_t>(std::max(progressColumns - columns, 0)), L' ');
  WriteText(console, L"\r" + fitted + cover);
  progressColumns = std::max(columns, progressColumns);
}

void ClearProgressLine() {
  std::lock_guard<std::mutex> hold(outputLock);
  EraseProgressLine();
}

void ReportLine(const std::wstring& line) { WriteLine(STD_ERROR_HANDLE, L"wakusen-host: " + line); }
