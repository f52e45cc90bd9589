/* Keeps Wine's desktop process alive for the whole test run. Without a window of a long-lived
   process, every test's first window starts the desktop anew, and that desktop inherits the
   test's output pipe: CTest then waits for it to exit, 10 to 20 s a test. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
  (void)previous; (void)command; (void)show;
  HWND window = CreateWindowExA(0, "STATIC", "wakusen desktop holder", WS_POPUP, 0, 0, 1, 1,
                                NULL, NULL, instance, NULL);
  MSG message;
  while (window != NULL && GetMessageA(&message, NULL, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}
