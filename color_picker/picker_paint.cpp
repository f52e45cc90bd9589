// The picker's images, swatch and read-outs. No image depends on the current colour, so a change
// of colour repaints none of them.
#include "color_picker/picker_paint.h"

#include <algorithm>
#include <vector>

#include "color_picker/gdi_guards.h"
#include "color_picker/picker_color.h"
#include "color_picker/picker_control.h"
#include "color_picker/picker_images.h"
#include "color_picker/picker_readouts.h"
#include "line_output/line_surface.h"
#include "resources/control_ids.h"

namespace {

// The channel bars' line buffer: 10000 bytes, 3333 whole pixels.
constexpr int32_t kChannelLineBytes = 10000;
constexpr int32_t kChannelLinePixels = kChannelLineBytes / 3;

using RowFiller = void (*)(uint8_t* line, int32_t width, int32_t height, int32_t y);

// One line of the control's width, refilled for every row; PutScanLine cuts a line wider than
// the surface into pieces itself.
void PutImageRows(HDC dc, const PickerControl& control, RowFiller fill) {
  std::vector<uint8_t> line(3 * static_cast<size_t>(std::max(control.width, 0)));
  for (int32_t y = 0; y < control.height; ++y) {
    fill(line.data(), control.width, control.height, y);
    PutScanLine(dc, y, 0, control.width - 1, line.data());
  }
}

// Invalidated without erasing and updated, so that the static's own rectangle is finished
// before anything is drawn over it.
void FinishOwnPainting(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return;
  InvalidateRect(control, nullptr, FALSE);
  UpdateWindow(control);
}

}  // namespace

void PaintPicker(HWND dialog) {
  // Only validates the dialog's own update region: everything is drawn into the controls.
  PAINTSTRUCT paint;
  BeginPaint(dialog, &paint);
  EndPaint(dialog, &paint);
  FinishOwnPainting(dialog, IDC_WHEEL);
  PaintWheel(dialog);
  FinishOwnPainting(dialog, IDC_VALUE_BAR);
  PaintValueBar(dialog);
  for (int32_t channel = kRedChannel; channel <= kBlueChannel; ++channel) {
    FinishOwnPainting(dialog, IDC_RED_BAR + channel);
    PaintChannelBar(dialog, channel);
  }
  ToggleMarkers(dialog);
  FinishOwnPainting(dialog, IDC_PICKER_SWATCH);
  PaintPickerSwatch(dialog);
}

void PaintWheel(HWND dialog) {
  const PickerControl wheel = FindPickerControl(dialog, IDC_WHEEL);
  if (wheel.window == nullptr) return;
  ClippedWindowDc dc(wheel.window, wheel.width, wheel.height);
  PutImageRows(dc.get(), wheel, FillWheelLine);
}

void PaintValueBar(HWND dialog) {
  const PickerControl bar = FindPickerControl(dialog, IDC_VALUE_BAR);
  if (bar.window == nullptr) return;
  WindowDc dc(bar.window);
  PutImageRows(dc.get(), bar, FillValueBarLine);
}

void PaintChannelBar(HWND dialog, int32_t channel) {
  // Any other number would name a read-out's id.
  if (channel < kRedChannel || channel > kBlueChannel) return;
  const PickerControl bar = FindPickerControl(dialog, IDC_RED_BAR + channel);
  if (bar.window == nullptr) return;
  WindowDc dc(bar.window);
  uint8_t line[kChannelLineBytes];
  // A bar wider than the buffer goes in pieces; each piece serves every row.
  for (int64_t first = 0; first < bar.width; first += kChannelLinePixels) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(kChannelLinePixels, bar.width - first));
    FillChannelBarColumns(line, static_cast<int32_t>(first), count, bar.width, channel);
    for (int32_t y = 0; y < bar.height; ++y) {
      PutScanLine(dc.get(), y, static_cast<int32_t>(first), static_cast<int32_t>(first) + count - 1, line);
    }
  }
}

void PaintPickerSwatch(HWND dialog) {
  PaintSwatch(GetDlgItem(dialog, IDC_PICKER_SWATCH), pickerColor.red, pickerColor.green,
              pickerColor.blue);
}

void PaintSwatch(HWND swatch, int32_t red, int32_t green, int32_t blue) {
  if (swatch == nullptr) return;
  RECT fill{};
  GetClientRect(swatch, &fill);
  WindowDc dc(swatch);
  // The casts keep the low 8 bits of a foreign file's out-of-range channel.
  OwnedGdiObject<HBRUSH> brush(CreateSolidBrush(
      RGB(static_cast<BYTE>(red), static_cast<BYTE>(green), static_cast<BYTE>(blue))));
  FillRect(dc.get(), &fill, brush.get());
}

void UpdateReadouts(HWND dialog) {
  for (const Readout& readout : PickerReadouts(pickerColor)) {
    SetWindowTextA(GetDlgItem(dialog, readout.controlId), readout.text);
  }
}
