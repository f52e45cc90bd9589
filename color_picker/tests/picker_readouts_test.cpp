// The six read-out texts, their controls and their order.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "color_picker/picker_readouts.h"

// Percentages truncate: 128 x 100 / 255 is 50.2 and prints 50, while 1 x 100 / 255 prints 0.
TEST(PickerReadouts, SixTextsInOrderWithPercentagesRightAligned) {
  // red 128 is 50 %, hue is shown in degrees; 0, 50 and 100 take two, one and no spaces
  const PickerColor color{128, 255, 1, 359, 3, 0};
  // Array order is red, green, blue, then hue, saturation, value, so the control ids do not
  // ascend.
  const struct {
    int32_t controlId;
    const char* text;
  } expected[] = {{108, "R: 50"}, {109, "G:100"}, {110, "B:  0"},
                  {105, "H:359"}, {106, "S:  1"}, {107, "V:  0"}};
  std::array<Readout, 6> readouts = PickerReadouts(color);
  for (size_t i = 0; i < readouts.size(); ++i) {
    EXPECT_EQ(readouts[i].controlId, expected[i].controlId) << "read-out " << i;
    EXPECT_STREQ(readouts[i].text, expected[i].text) << "read-out " << i;
  }
}

TEST(PickerReadouts, FieldsOutsideTheirRangesPrintWithoutOverflow) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // The largest int32_t times 100 no longer fits 32 bits; the expected text is the full product
  // divided by 255. Division truncates toward zero, so -1 gives 0, and nothing is clamped: 1000
  // gives 392.
  std::array<Readout, 6> readouts = PickerReadouts(PickerColor{kMax, kMin, 256, 7, -1, 1000});
  EXPECT_STREQ(readouts[0].text, "R:842150449");
  EXPECT_STREQ(readouts[1].text, "G:-842150450");
  EXPECT_STREQ(readouts[2].text, "B:100");
  EXPECT_STREQ(readouts[3].text, "H:  7");
  EXPECT_STREQ(readouts[4].text, "S:  0");
  EXPECT_STREQ(readouts[5].text, "V:392");
}
