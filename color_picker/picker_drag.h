// The picker's mouse tracking. A press is not followed by mouse messages: the handler polls the
// button and the cursor until the button is up, drawing each change itself, and the dialog
// handles no message meanwhile.
#pragma once
#include <windows.h>

#include <cstdint>

// WM_LBUTTONDOWN: the drag of whichever image control the cursor is over, if any.
void OnPickerButtonDown(HWND dialog);

void TrackWheel(HWND dialog);
void TrackValueBar(HWND dialog);
void TrackChannelBar(HWND dialog, int32_t channel);  // 0 red, 1 green, 2 blue
