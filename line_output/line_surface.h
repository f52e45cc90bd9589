// The off-screen one-row surface in the screen's own format, the layout its creation probes, and
// the line path through it. The surface lives from CreateLineSurface to DestroyLineSurface, the
// span of one opening of the colour picker; the layout outlives it.
#pragma once
#include <windows.h>

#include <cstdint>

#include "line_output/pixel_layout.h"

constexpr int32_t kLineSurfaceWidth = 640;
constexpr int32_t kLineSurfaceHeight = 5;

struct LineSurface {
  uint8_t* pixelBits;       // the DIB section's memory, top-down: row 0 first
  HBITMAP dibSection;
  HDC memoryDc;             // holds dibSection selected while the surface lives
  HGDIOBJ previousBitmap;   // what memoryDc held before
  // Row 0's fourth bytes, at depth 32, all read zero once the probe was done. Only our lines
  // write row 0 after it, each fourth byte as what it holds, so they stay zero.
  bool fourthBytesZero;
};

// Process-wide, zero at load.
extern LineSurface lineSurface;
extern PixelLayout pixelLayout;

// Always 1. A DIB section that cannot be made is reported in a message box owned by `window`;
// the surface then has no pixel memory and every line draws nothing.
int CreateLineSurface(HWND window);
void DestroyLineSurface();

// Draws pixels first..last of row y of `dc` from `line` (a BgrLine whose pixel 0 is column
// `first`), in the screen's format; nothing at a depth that is not drawn. Any length: a line
// wider than the surface goes in pieces.
void PutScanLine(HDC dc, int32_t y, int32_t first, int32_t last, const uint8_t* line);

// The writers behind PutScanLine, for at most kLineSurfaceWidth pixels; each returns its BitBlt's result.
BOOL PutLine15(HDC dc, int32_t y, int32_t first, int32_t last, const uint8_t* line);
BOOL PutLine16(HDC dc, int32_t y, int32_t first, int32_t last, const uint8_t* line);
BOOL PutLine24(HDC dc, int32_t y, int32_t first, int32_t last, const uint8_t* line);
BOOL PutLine32(HDC dc, int32_t y, int32_t first, int32_t last, const uint8_t* line);
