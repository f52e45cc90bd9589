// The picker's painting: images through PutScanLine, markers by inversion, swatch and read-outs.
// Each takes the picker dialog and draws into its controls' client areas; the images need the
// line surface that PickColor keeps while the dialog is open.
#pragma once
#include <windows.h>

#include <cstdint>

// WM_PAINT: every image, then the markers once, then the swatch.
void PaintPicker(HWND dialog);

void PaintWheel(HWND dialog);
void PaintValueBar(HWND dialog);
void PaintChannelBar(HWND dialog, int32_t channel);  // 0 red, 1 green, 2 blue
void PaintPickerSwatch(HWND dialog);
// A colour swatch, the picker's or the settings dialog's: its client area filled plainly (not
// dithered) with each channel's low 8 bits. Nothing for a missing control.
void PaintSwatch(HWND swatch, int32_t red, int32_t green, int32_t blue);
void UpdateReadouts(HWND dialog);

// Each call inverts the markers of the current colour: a second call takes them away.
void ToggleMarkers(HWND dialog);
void ToggleWheelCrosshair(HWND dialog);
void ToggleValueMarker(HWND dialog);

// A one-pixel dotted line, the end point excluded, drawn by inverting: twice restores the pixels.
void InvertDottedLine(HDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
