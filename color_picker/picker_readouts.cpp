/*
 * Turns a colour record into six pairs of control id and text, scaling every field but the hue
 * from 0..255 to a percentage.
 */
#include "color_picker/picker_readouts.h"

#include <cstdio>

#include "resources/control_ids.h"

namespace {

// 0..100 for a level in 0..255, truncating: 128 shows as 50.
int32_t Percent(int32_t level) { return static_cast<int32_t>(int64_t{level} * 100 / 255); }

Readout Format(int32_t controlId, const char* format, int32_t number) {
  Readout readout{controlId, {}};
  // The size bound cuts an overlong text and still ends it with a zero. Numbers are padded to
  // three places, so 7 gives two spaces before the digit.
  std::snprintf(readout.text, sizeof readout.text, format, number);
  return readout;
}

}  // namespace

std::array<Readout, 6> PickerReadouts(const PickerColor& c) {
  return {
      Format(IDC_RED_READOUT, "R:%3d", Percent(c.red)),
      Format(IDC_GREEN_READOUT, "G:%3d", Percent(c.green)),
      Format(IDC_BLUE_READOUT, "B:%3d", Percent(c.blue)),
      Format(IDC_HUE_READOUT, "H:%3d", c.hue),
      Format(IDC_SATURATION_READOUT, "S:%3d", Percent(c.saturation)),
      Format(IDC_VALUE_READOUT, "V:%3d", Percent(c.value)),
  };
}
