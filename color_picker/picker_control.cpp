/*
 * Pairs a control's window with its client size, starting from an all-zero rectangle.
 */
#include "color_picker/picker_control.h"

PickerControl FindPickerControl(HWND dialog, int id) {
  HWND window = GetDlgItem(dialog, id);
  RECT client{};
  if (window != nullptr) GetClientRect(window, &client);
  return PickerControl{window, client.right, client.bottom};
}
