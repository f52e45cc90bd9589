// The picker's markers, drawn by inversion so that drawing them again restores the images.
#include "color_picker/gdi_guards.h"
#include "color_picker/picker_color.h"
#include "color_picker/picker_control.h"
#include "color_picker/picker_markers.h"
#include "color_picker/picker_paint.h"
#include "resources/control_ids.h"

namespace {

void InvertLine(HDC dc, const DottedLine& line) {
  InvertDottedLine(dc, line.x1, line.y1, line.x2, line.y2);
}

void ToggleChannelMarker(HWND dialog, int32_t channel) {
  const PickerControl bar = FindPickerControl(dialog, IDC_RED_BAR + channel);
  if (bar.window == nullptr) return;
  WindowDc dc(bar.window);
  InvertLine(dc.get(), ChannelMarkerLine(ChannelLevel(pickerColor, channel), bar.width, bar.height));
}

}  // namespace

void ToggleMarkers(HWND dialog) {
  ToggleWheelCrosshair(dialog);
  ToggleValueMarker(dialog);
  for (int32_t channel = kRedChannel; channel <= kBlueChannel; ++channel) {
    ToggleChannelMarker(dialog, channel);
  }
}

void ToggleWheelCrosshair(HWND dialog) {
  const PickerControl wheel = FindPickerControl(dialog, IDC_WHEEL);
  // Without its control the DC would be the whole screen's.
  if (wheel.window == nullptr) return;
  ClippedWindowDc dc(wheel.window, wheel.width, wheel.height);
  const Crosshair crosshair = WheelCrosshair(pickerColor.hue, pickerColor.saturation, wheel.height);
  InvertLine(dc.get(), crosshair.horizontal);
  InvertLine(dc.get(), crosshair.vertical);
}

void ToggleValueMarker(HWND dialog) {
  const PickerControl bar = FindPickerControl(dialog, IDC_VALUE_BAR);
  if (bar.window == nullptr) return;
  WindowDc dc(bar.window);
  InvertLine(dc.get(), ValueMarkerLine(pickerColor.value, bar.width, bar.height));
}

void InvertDottedLine(HDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  OwnedGdiObject<HPEN> pen(CreatePen(PS_DOT, 0, RGB(0, 0, 0)));
  SelectedObject selected(dc, pen.get());
  // R2_NOT inverts whatever the pen's colour; drawn twice, every pixel is back.
  SetROP2(dc, R2_NOT);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  // The DC's default mode, not necessarily the one found.
  SetROP2(dc, R2_COPYPEN);
}
