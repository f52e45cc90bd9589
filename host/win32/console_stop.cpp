#include "host/win32/console_stop.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace {

// The console calls its handlers with no context of ours, on a thread of its own: what they
// share with the program is this one object, which lives as long as the process.
struct StopState {
  std::atomic<bool> asked{false};
  std::mutex lock;
  std::condition_variable ended;
  bool running = false;  // a ConsoleStop lives
};

StopState& State() {
  static StopState state;
  return state;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  StopState& state = State();
  state.asked = true;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    std::unique_lock<std::mutex> hold(state.lock);
    state.ended.wait(hold, [&] { return !state.running; });
  }
  return TRUE;
}

}  // namespace

ConsoleStop::ConsoleStop() {
  {
    std::lock_guard<std::mutex> hold(State().lock);
    State().running = true;
  }
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

ConsoleStop::~ConsoleStop() {
  {
    std::lock_guard<std::mutex> hold(State().lock);
    State().running = false;
  }
  State().ended.notify_all();
  SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
}

const std::atomic<bool>* ConsoleStop::Flag() const { return &State().asked; }
