// Dialog placement: the whole primary screen counts, the task bar included.
#include "settings_dialog/center_window.h"

#include "settings_dialog/window_centring.h"

void CenterWindowOnScreen(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  WindowPlacement p = CentredOnScreen(OuterRect{r.left, r.top, r.right, r.bottom},
                                      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  MoveWindow(window, p.x, p.y, p.width, p.height, TRUE);
}
