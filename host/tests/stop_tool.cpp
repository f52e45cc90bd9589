// The other programs of the stop and held-file tests, under Wine:
//   stop_tool hold none|read FILE COMMAND   runs COMMAND while FILE is open for reading and
//       writing, shared with nobody (none) or with readers only (read), as an editor holds it.
//   stop_tool ctrl-c FOLDER PATTERN COMMAND [BETWEEN]   runs COMMAND on a console of their own;
//       once a file matching PATTERN is in FOLDER, runs BETWEEN to its end (and says so if it
//       removed the file), then sends Ctrl+C to the console, as a user's key press does. FOLDER
//       "event" waits instead for the event named PATTERN, which the tool makes and the host
//       sets where it holds a file for the test (while it decodes, before any file is written).
//   stop_tool leftover FOLDER NAME COMMAND   starts COMMAND suspended, leaves an empty temporary
//       file FOLDER\NAME.PID-1.wakusen-part named by COMMAND's own process id, as a killed run
//       whose id Wine has given again, then lets it run.
// Each ends with COMMAND's exit code; 100 and up is the tool's own failure.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Child {
  PROCESS_INFORMATION info{};
  bool started = false;
};

// On the tool's own standard handles, saved before a console of its own replaces them.
bool Start(const std::wstring& command, HANDLE in, HANDLE out, HANDLE err, Child* child, DWORD flags = 0) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring line = command;
  child->started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                                  &child->info) != FALSE;
  if (!child->started) fwprintf(stderr, L"stop_tool: cannot start %ls (%lu)\n", command.c_str(), GetLastError());
  return child->started;
}

int EndOf(Child* child) {
  WaitForSingleObject(child->info.hProcess, INFINITE);
  DWORD code = 101;
  GetExitCodeProcess(child->info.hProcess, &code);
  CloseHandle(child->info.hProcess);
  CloseHandle(child->info.hThread);
  return static_cast<int>(code);
}

int Hold(const std::wstring& mode, const std::wstring& path, const std::wstring& command) {
  DWORD share = mode == L"read" ? FILE_SHARE_READ : 0;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fwprintf(stderr, L"stop_tool: cannot open %ls (%lu)\n", path.c_str(), GetLastError());
    return 102;
  }
  Child child;
  int code = Start(command, GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                   GetStdHandle(STD_ERROR_HANDLE), &child) ? EndOf(&child) : 103;
  CloseHandle(file);
  return code;
}

bool Found(const std::wstring& folder, const std::wstring& pattern, std::wstring* name = nullptr) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  if (name != nullptr) *name = folder + L"\\" + found.cFileName;
  return true;
}

// There and not marked for deletion: a file removed while another has it open stays listed
// until that one closes it, and no longer opens.
bool Kept(const std::wstring& folder, const std::wstring& pattern) {
  std::wstring name;
  if (!Found(folder, pattern, &name)) return false;
  HANDLE file = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

int Leftover(const std::wstring& folder, const std::wstring& name, const std::wstring& command) {
  Child child;
  if (!Start(command, GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE),
             &child, CREATE_SUSPENDED)) {
    return 103;
  }
  std::wstring path = folder + L"\\" + name + L"." + std::to_wstring(child.info.dwProcessId) + L"-1.wakusen-part";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fwprintf(stderr, L"stop_tool: cannot create %ls (%lu)\n", path.c_str(), GetLastError());
    TerminateProcess(child.info.hProcess, 1);
  } else {
    CloseHandle(file);
  }
  ResumeThread(child.info.hThread);
  return EndOf(&child);
}

BOOL WINAPI IgnoreForThisTool(DWORD) { return TRUE; }

int CtrlC(const std::wstring& folder, const std::wstring& pattern, const std::wstring& command,
          const std::wstring& between) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  // Ctrl+C reaches the processes of one console: a console of their own, shared with no shell.
  FreeConsole();
  if (!AllocConsole()) {
    fwprintf(stderr, L"stop_tool: no console (%lu)\n", GetLastError());
    return 104;
  }
  SetConsoleCtrlHandler(&IgnoreForThisTool, TRUE);
  HANDLE held = folder == L"event" ? CreateEventW(nullptr, TRUE, FALSE, pattern.c_str()) : nullptr;
  if (folder == L"event" && held == nullptr) {
    fwprintf(stderr, L"stop_tool: no event %ls (%lu)\n", pattern.c_str(), GetLastError());
    return 107;
  }
  Child child;
  if (!Start(command, in, out, err, &child)) return 103;
  // The test holds the file named until the stop, so this is no race: the file (or the event)
  // comes, or the program ends first and the test fails on what it printed.
  if (held != nullptr) {
    HANDLE either[] = {held, child.info.hProcess};
    if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0) {
      fwprintf(stderr, L"stop_tool: the program ended before it set %ls\n", pattern.c_str());
      EndOf(&child);
      return 105;
    }
  }
  while (held == nullptr && !Found(folder, pattern)) {
    if (WaitForSingleObject(child.info.hProcess, 10) == WAIT_OBJECT_0) {
      fwprintf(stderr, L"stop_tool: the program ended before %ls was there\n", pattern.c_str());
      EndOf(&child);
      return 105;
    }
  }
  if (!between.empty()) {
    Child other;
    if (!Start(between, in, out, err, &other)) return 103;
    int code = EndOf(&other);
    if (code != 0) fwprintf(stderr, L"stop_tool: the command between ended with %d\n", code);
    if (!Kept(folder, pattern)) fwprintf(stderr, L"stop_tool: %ls was removed by the command between\n", pattern.c_str());
  }
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    fwprintf(stderr, L"stop_tool: Ctrl+C not sent (%lu)\n", GetLastError());
    return 106;
  }
  return EndOf(&child);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring what = argc > 1 ? argv[1] : L"";
  if (what == L"hold" && argc == 5) return Hold(argv[2], argv[3], argv[4]);
  if (what == L"leftover" && argc == 5) return Leftover(argv[2], argv[3], argv[4]);
  if (what == L"ctrl-c" && (argc == 5 || argc == 6)) return CtrlC(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : L"");
  fwprintf(stderr, L"usage: stop_tool hold none|read FILE COMMAND | ctrl-c FOLDER PATTERN COMMAND [BETWEEN] | "
                   L"leftover FOLDER NAME COMMAND\n");
  return 100;
}
