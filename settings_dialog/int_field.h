// The dialogs' numeric edit fields. They keep nothing between calls: the binding of field,
// destination and range lives in the dialog procedure.
#pragma once
#include <windows.h>

#include <cstdint>

// Stores the field's number, clamped into lower..upper; the field's text stays as typed.
void ReadIntField(HWND dialog, int editId, int32_t* destination, int upper, int lower);

// Steps the field's number by the arrow in the low word of `scrollRequest` (a WM_VSCROLL
// wParam), clamps it, writes it back into the field and stores it. The write makes the field
// report EN_CHANGE, so the dialog's ReadIntField runs inside this call.
void StepIntField(HWND dialog, int editId, int32_t* destination, int upper, int lower,
                  WPARAM scrollRequest);

// Shows `value` in the edit control `edit` as it is: nothing is clamped or stored.
void SetIntField(HWND edit, int32_t value);
