// Opening and closing the picker, and its dialog procedure.
#include "color_picker/pick_color.h"

#include "color_picker/picker_drag.h"
#include "color_picker/picker_paint.h"
#include "filter/filter.h"
#include "line_output/line_surface.h"
#include "resources/control_ids.h"
#include "settings_dialog/center_window.h"

int PickColor(HWND owner) {
  // A surface without pixel memory has been reported already; the picker opens all the same.
  CreateLineSurface(owner);
  const INT_PTR result = DialogBoxParamA(moduleHandle, PICKER_DIALOG_NAME, owner, ColorDialogProc, 0);
  DestroyLineSurface();
  // -1, a dialog that could not be made, counts as Cancel.
  return result == 1 ? 1 : 0;
}

// WM_INITDIALOG gives 0, so the system sets no first focus. After SC_CLOSE the default
// processing still follows.
INT_PTR CALLBACK ColorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CenterWindowOnScreen(dialog);
      UpdateReadouts(dialog);
      break;
    case WM_PAINT: PaintPicker(dialog); break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
      break;
    case WM_SYSCOMMAND:
      if (LOWORD(wParam) == SC_CLOSE) EndDialog(dialog, 0);
      break;
    // The message's position is not used: the press is tested where the cursor is now.
    case WM_LBUTTONDOWN: OnPickerButtonDown(dialog); break;
    default: break;
  }
  return 0;
}
