// The border settings dialog's procedure and its colour swatch.
#include "settings_dialog/border_dialog.h"

#include <cstdint>

#include "color_picker/pick_color.h"
#include "color_picker/picker_paint.h"
#include "filter/border_settings.h"
#include "resources/control_ids.h"
#include "settings_dialog/center_window.h"
#include "settings_dialog/int_field.h"

namespace {

// A numeric field: its edit control, the scroll bar whose arrows step it, the record field it
// edits and its range, upper bound first as the field operations take it.
struct NumericField {
  int editId;
  int scrollId;
  int32_t BorderSettings::*field;
  int upper;
  int lower;
};

// In the order in which the dialog fills them when it opens.
constexpr NumericField kNumericFields[] = {
    {IDC_INSET_X_EDIT, IDC_INSET_X_SCROLL, &BorderSettings::insetX, kInsetMax, kInsetMin},
    {IDC_INSET_Y_EDIT, IDC_INSET_Y_SCROLL, &BorderSettings::insetY, kInsetMax, kInsetMin},
    {IDC_THICKNESS_EDIT, IDC_THICKNESS_SCROLL, &BorderSettings::thickness, kThicknessMax, kThicknessMin},
};

const NumericField* FieldWithEdit(int id) {
  for (const NumericField& f : kNumericFields) {
    if (f.editId == id) return &f;
  }
  return nullptr;
}

const NumericField* FieldWithScrollBar(int id) {
  for (const NumericField& f : kNumericFields) {
    if (f.scrollId == id) return &f;
  }
  return nullptr;
}

void SetLineColour(int32_t red, int32_t green, int32_t blue) {
  borderSettings.red = red;
  borderSettings.green = green;
  borderSettings.blue = blue;
}

void ShowLoadedSettings(HWND dialog) {
  CenterWindowOnScreen(dialog);
  // Each write reports EN_CHANGE at once, and the answering read clamps the record's field.
  for (const NumericField& f : kNumericFields) {
    SetIntField(GetDlgItem(dialog, f.editId), borderSettings.*f.field);
  }
}

// The swatch is a black rectangle static: it is made to paint itself first, so that the colour
// drawn over it is what stays on the screen.
void PaintDialog(HWND dialog) {
  PAINTSTRUCT paint;
  BeginPaint(dialog, &paint);
  EndPaint(dialog, &paint);
  HWND swatch = GetDlgItem(dialog, IDC_BORDER_SWATCH);
  InvalidateRect(swatch, nullptr, FALSE);
  UpdateWindow(swatch);
  PaintBorderSwatch(dialog);
}

void TakePickedColour(HWND dialog) {
  if (PickColor(dialog) == 0) return;
  SetLineColour(pickerColor.red, pickerColor.green, pickerColor.blue);
  PaintBorderSwatch(dialog);
}

// Every notification of a field is read, whatever its code: change, focus and the rest alike.
void HandleCommand(HWND dialog, int id) {
  switch (id) {
    case IDOK: EndDialog(dialog, 1); return;
    case IDCANCEL: EndDialog(dialog, 0); return;
    case IDC_WHITE_BUTTON:
      SetLineColour(255, 255, 255);
      PaintBorderSwatch(dialog);
      return;
    case IDC_BLACK_BUTTON:
      SetLineColour(0, 0, 0);
      PaintBorderSwatch(dialog);
      return;
    case IDC_OTHER_COLOR_BUTTON: TakePickedColour(dialog); return;
    default: break;
  }
  if (const NumericField* f = FieldWithEdit(id)) {
    ReadIntField(dialog, f->editId, &(borderSettings.*f->field), f->upper, f->lower);
  }
}

void HandleScroll(HWND dialog, HWND scrollBar, WPARAM request) {
  int id = static_cast<int>(GetWindowLongA(scrollBar, GWL_ID));
  if (const NumericField* f = FieldWithScrollBar(id)) {
    StepIntField(dialog, f->editId, &(borderSettings.*f->field), f->upper, f->lower, request);
  }
}

}  // namespace

void PaintBorderSwatch(HWND dialog) {
  PaintSwatch(GetDlgItem(dialog, IDC_BORDER_SWATCH), borderSettings.red, borderSettings.green,
              borderSettings.blue);
}

// Returns 0 for every message, WM_INITDIALOG included: the system never chooses the first focus,
// and the default handling follows every message (after SC_CLOSE too, which ends with 0 as well).
INT_PTR CALLBACK BorderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: ShowLoadedSettings(dialog); break;
    case WM_PAINT: PaintDialog(dialog); break;
    case WM_COMMAND: HandleCommand(dialog, LOWORD(wParam)); break;
    case WM_SYSCOMMAND:
      if (LOWORD(wParam) == SC_CLOSE) EndDialog(dialog, 0);
      break;
    case WM_VSCROLL: HandleScroll(dialog, reinterpret_cast<HWND>(lParam), wParam); break;
    default: break;
  }
  return 0;
}
