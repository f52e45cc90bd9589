// The drag loops. Samples outside the pressed control, or the dialog, count as they are: the
// drag stays with the control it began on until the button is released.
#include "color_picker/picker_drag.h"

#include "color_picker/picker_color.h"
#include "color_picker/picker_control.h"
#include "color_picker/picker_paint.h"
#include "color_picker/picker_tracking.h"
#include "resources/control_ids.h"

namespace {

bool CursorOver(HWND dialog, int id, POINT cursor) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  return PtInRect(&r, cursor) != 0;
}

// Polls until the button is up. isChange(sample, control) tests a sample in the control's
// client pixels; store(sample, control) puts it into both halves of pickerColor, between the
// marker passes that take the old markers away and draw the new ones.
template <typename IsChange, typename Store>
void Drag(HWND dialog, int id, IsChange isChange, Store store) {
  const PickerControl control = FindPickerControl(dialog, id);
  ShowCursor(FALSE);
  while (GetAsyncKeyState(VK_LBUTTON) & 0x8000) {
    POINT sample{};
    GetCursorPos(&sample);
    ScreenToClient(control.window, &sample);
    if (!isChange(sample, control)) continue;
    ToggleMarkers(dialog);
    store(sample, control);
    ToggleMarkers(dialog);
    UpdateReadouts(dialog);
    PaintPickerSwatch(dialog);
  }
  ShowCursor(TRUE);
}

}  // namespace

void OnPickerButtonDown(HWND dialog) {
  // One reading serves every test, also after a drag has moved the cursor.
  POINT cursor{};
  GetCursorPos(&cursor);
  if (CursorOver(dialog, IDC_WHEEL, cursor)) TrackWheel(dialog);
  if (CursorOver(dialog, IDC_VALUE_BAR, cursor)) TrackValueBar(dialog);
  for (int32_t channel = kRedChannel; channel <= kBlueChannel; ++channel) {
    if (CursorOver(dialog, IDC_RED_BAR + channel, cursor)) TrackChannelBar(dialog, channel);
  }
}

// The wheel tests the cursor, not the colour: (-1, -1) before the first sample, so that a
// press that does not move still picks.
void TrackWheel(HWND dialog) {
  POINT previous{-1, -1};
  Drag(dialog, IDC_WHEEL,
       [&](POINT at, const PickerControl&) { return at.x != previous.x || at.y != previous.y; },
       [&](POINT at, const PickerControl& wheel) {
         PickOnWheel(&pickerColor, WheelPickAt(at.x, at.y, wheel.height));
         previous = at;
       });
}

void TrackValueBar(HWND dialog) {
  Drag(dialog, IDC_VALUE_BAR,
       [](POINT at, const PickerControl& bar) { return ValueBarValue(at.y, bar.height) != pickerColor.value; },
       [](POINT at, const PickerControl& bar) { PickValue(&pickerColor, ValueBarValue(at.y, bar.height)); });
}

void TrackChannelBar(HWND dialog, int32_t channel) {
  if (channel < kRedChannel || channel > kBlueChannel) return;
  Drag(dialog, IDC_RED_BAR + channel,
       [channel](POINT at, const PickerControl& bar) {
         return ChannelBarLevel(at.x, bar.width) != ChannelLevel(pickerColor, channel);
       },
       [channel](POINT at, const PickerControl& bar) {
         PickChannel(&pickerColor, channel, ChannelBarLevel(at.x, bar.width));
       });
}
