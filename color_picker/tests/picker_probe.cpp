/*
 * Gives the picker's screen tests colours to compare, screen points to drag between and a check
 * that painting is done. Both colour builders fill the missing half through the HSV model, and
 * MiddleOf goes through SizeOf and InControl to reach OnScreen.
 */
#include "color_picker/tests/picker_probe.h"

#include "color_picker/hsv_model.h"
#include "color_picker/tests/xdotool_mouse.h"
#include "resources/control_ids.h"

bool operator==(const PickerColor& a, const PickerColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.hue == b.hue &&
         a.saturation == b.saturation && a.value == b.value;
}

std::ostream& operator<<(std::ostream& out, const PickerColor& c) {
  return out << "rgb " << c.red << ", " << c.green << ", " << c.blue << " hsv " << c.hue << ", "
             << c.saturation << ", " << c.value;
}

PickerColor FromHsv(int32_t hue, int32_t saturation, int32_t value) {
  // The given hue stays as passed, even at saturation 0, where red, green and blue no longer carry
  // it.
  PickerColor c{0, 0, 0, hue, saturation, value};
  HsvToRgb(hue, saturation, value, &c.red, &c.green, &c.blue);
  return c;
}

PickerColor FromRgb(int32_t red, int32_t green, int32_t blue) {
  PickerColor c{red, green, blue, 0, 0, 0};
  RgbToHsv(red, green, blue, &c.hue, &c.saturation, &c.value);
  return c;
}

ClientSize SizeOf(HWND dialog, int id) {
  RECT r{};
  // A client rectangle starts at (0, 0), so right and bottom are the width and height.
  GetClientRect(GetDlgItem(dialog, id), &r);
  return ClientSize{r.right, r.bottom};
}

POINT InControl(HWND dialog, int id, int32_t x, int32_t y) { return OnScreen(GetDlgItem(dialog, id), x, y); }

POINT MiddleOf(HWND dialog, int id) {
  const ClientSize size = SizeOf(dialog, id);
  return InControl(dialog, id, size.width / 2, size.height / 2);
}

bool PickerPainted(HWND dialog) {
  // FALSE asks without erasing, so polling does not paint.
  if (GetUpdateRect(dialog, nullptr, FALSE)) return false;
  for (int id = IDC_WHEEL; id <= IDC_PICKER_SWATCH; ++id) {
    if (GetUpdateRect(GetDlgItem(dialog, id), nullptr, FALSE)) return false;
  }
  return true;
}
