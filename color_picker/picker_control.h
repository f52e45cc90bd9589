// One of the picker dialog's controls with its client size, as painting and dragging use it.
#pragma once
#include <windows.h>

#include <cstdint>

struct PickerControl {
  HWND window;     // nullptr when the dialog has no such control
  int32_t width;   // the client rectangle's right edge
  int32_t height;  // its bottom edge
};

// A missing control has size 0 x 0, so that nothing is drawn for it.
PickerControl FindPickerControl(HWND dialog, int id);
