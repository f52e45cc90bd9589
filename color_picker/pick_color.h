// The colour picker dialog "colorseldlg", modal over the border settings dialog.
#pragma once
#include <windows.h>

#include "color_picker/picker_color.h"

// 1 only when the picker was closed with OK: the chosen colour is then pickerColor's red, green
// and blue. The line surface lives from just before the dialog until just after it.
int PickColor(HWND owner);

// Returns 0 for every message; ends the dialog with 1 for OK, 0 for Cancel and the close command.
INT_PTR CALLBACK ColorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
