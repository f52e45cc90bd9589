// A real mouse for the picker's drag loops, through the X server: the loops poll the button's
// asynchronous state, which Wine keeps in step with X, so injected Windows input is not enough.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A client point of `window` in screen coordinates, the same on the X side.
POINT OnScreen(HWND window, int32_t x, int32_t y);

// A running xdotool. Wine starts a Unix program without a process handle to wait on, so it
// leaves a file behind when it is done.
struct MouseRun {
  std::string doneFile;  // empty when xdotool could not be started
};

// Presses the left button at path[0], moves through the rest and, unless `release` is false,
// releases at the last point. A press that would make a double click with the previous press
// waits first.
MouseRun StartDrag(const std::vector<POINT>& path, bool release = true);

// Moves the pointer through `path` with the button as it is, or releases the button.
MouseRun StartMoves(const std::vector<POINT>& path);
MouseRun StartRelease();

// Whether the run has ended; Finish waits up to 10 s for it and says whether it ended.
bool Ended(const MouseRun& run);
bool Finish(const MouseRun& run);
