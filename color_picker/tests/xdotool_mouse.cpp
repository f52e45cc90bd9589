/*
 * Turns lists of screen points into one xdotool command line, starts it without waiting, and
 * learns of its end from a file the shell creates. The Start functions build the arguments, and
 * StartXdotool launches them and returns the file's name in a MouseRun. Finish removes that file,
 * so it comes last for a run. The last press is remembered across calls to keep two drags from
 * merging into a double click.
 */
#include "color_picker/tests/xdotool_mouse.h"

#include <cstdlib>

namespace {

// Without pauses the button's down and up are both over before the loop first looks.
constexpr char kStepPause[] = " sleep 0.05";

POINT lastPress{-1000, -1000};
DWORD lastPressTime = 0;
int runs = 0;

std::string MoveTo(POINT p) {
  return " mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + kStepPause;
}

MouseRun StartXdotool(const std::string& arguments) {
  const std::string done = "/tmp/wakusen-mouse-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(++runs);
  // The semicolon creates the file even when xdotool fails, so the file tells that the run is
  // over, not that it succeeded.
  std::string line = "sh -c \"xdotool" + arguments + "; : > " + done + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Wine runs a Unix program given by its path on the Z: drive.
  if (!CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return MouseRun{};
  }
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  return MouseRun{"Z:" + done};
}

// A second press near the first within the double-click time would arrive as WM_LBUTTONDBLCLK,
// which the picker does not handle.
void WaitOutDoubleClick(POINT press) {
  const bool nearby = std::abs(press.x - lastPress.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
                      std::abs(press.y - lastPress.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
  // Unsigned subtraction stays right when the tick count wraps. With a double-click time of 500 ms
  // and 200 ms gone, needed is 600 and the sleep 400 ms.
  const DWORD since = GetTickCount() - lastPressTime;
  const DWORD needed = GetDoubleClickTime() + 100;
  if (nearby && since < needed) Sleep(needed - since);
  lastPress = press;
  lastPressTime = GetTickCount();
}

}  // namespace

POINT OnScreen(HWND window, int32_t x, int32_t y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  return p;
}

MouseRun StartDrag(const std::vector<POINT>& path, bool release) {
  if (path.empty()) return MouseRun{};
  WaitOutDoubleClick(path[0]);
  std::string arguments = MoveTo(path[0]) + " mousedown 1" + kStepPause;
  for (size_t i = 1; i < path.size(); ++i) arguments += MoveTo(path[i]);
  if (release) arguments += std::string(" mouseup 1") + kStepPause;
  return StartXdotool(arguments);
}

MouseRun StartMoves(const std::vector<POINT>& path) {
  std::string arguments;
  for (POINT p : path) arguments += MoveTo(p);
  return StartXdotool(arguments);
}

MouseRun StartRelease() { return StartXdotool(std::string(" mouseup 1") + kStepPause); }

// A run that never started counts as ended, so a loop polling this does not wait forever for it.
bool Ended(const MouseRun& run) {
  return run.doneFile.empty() || GetFileAttributesA(run.doneFile.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Deleting the file gives the answer, so a second call for the same run sleeps out the full wait
// and returns false.
bool Finish(const MouseRun& run) {
  if (run.doneFile.empty()) return false;
  for (int waited = 0; waited < 10000 && !Ended(run); waited += 5) Sleep(5);
  return DeleteFileA(run.doneFile.c_str()) != 0;
}
