// Dialog placement shared by both dialogs: called when they open.
#pragma once
#include <windows.h>

// Moves the window, its size unchanged, to the middle of the primary screen.
void CenterWindowOnScreen(HWND window);
