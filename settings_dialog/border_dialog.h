// The border settings dialog "hgndlg". It edits the process-wide borderSettings in place and
// keeps nothing of its own, so the record is always what the dialog shows.
#pragma once
#include <windows.h>

INT_PTR CALLBACK BorderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Fills the swatch with the record's colour, each channel by its low 8 bits.
void PaintBorderSwatch(HWND dialog);
