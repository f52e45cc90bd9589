// A stop asked for from the console: Ctrl+C, Ctrl+Break, the console window closed, the user
// logging off or the system shutting down.
#pragma once
#include <atomic>

// While it lives (the framing of files, not the other commands, which Ctrl+C ends as ever), the console's stop events set the flag instead of ending the process, so that
// the files being written are abandoned and their temporary files removed. Where Windows ends the
// process once the handler returns (the console closed, log-off, shut-down), the handler waits
// for this object's end first, within the few seconds Windows gives.
class ConsoleStop {
 public:
  ConsoleStop();
  ~ConsoleStop();
  ConsoleStop(const ConsoleStop&) = delete;
  ConsoleStop& operator=(const ConsoleStop&) = delete;
  const std::atomic<bool>* Flag() const;
};
