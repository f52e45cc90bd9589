// For the screen tests: a visible window at the screen's origin to draw into, what reached it,
// and the count of the process's GDI objects.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

// A top-most popup at (0, 0) without a background brush, so nothing but the test paints it.
HWND CreateTestWindow(int32_t width, int32_t height);

void FillWindow(HWND window, COLORREF colour);

// The client area as 0x00RRGGBB, row by row, copied out through a 32-bit DIB section.
std::vector<uint32_t> ReadWindowPixels(HWND window, int32_t width, int32_t height);

// Live GDI objects of the process. Wine has no GetGuiResources, but takes handles with a zero
// high word, so the values 1..65535 that GetObjectType knows are the live objects.
int32_t CountGdiObjects();
