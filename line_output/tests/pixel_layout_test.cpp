// Reading the probe pixels back: depth 16 against 15, and the byte indices of 24 and 32 bits.
#include <gtest/gtest.h>

#include <vector>

#include "line_output/pixel_layout.h"
#include "line_output/tests/test_lines.h"

namespace {

TEST(PixelLayout, ProbePixelsSettleTheLayout) {
  struct Case {
    const char* name;
    PixelLayout before;  // depthMode as asked of the device; indices from an earlier opening
    std::vector<uint8_t> row;
    PixelLayout after;
  };
  const Case cases[] = {
      {"5-6-5 green", {16, 1, 2, 0}, {0xE0, 0x07}, {16, 1, 2, 0}},
      {"5-5-5 green", {16, 1, 2, 0}, {0xE0, 0x03}, {15, 1, 2, 0}},
      {"16 bits, nothing set", {16, 0, 0, 0}, {0x00, 0x00}, {15, 0, 0, 0}},
      {"16 bits, all set", {16, 0, 0, 0}, {0xFF, 0xFF}, {16, 0, 0, 0}},
      {"24 bits, blue green red", {24, 0, 0, 0}, {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0}, {24, 2, 1, 0}},
      {"24 bits, red green blue", {24, 0, 0, 0}, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}, {24, 0, 1, 2}},
      // The fourth byte of each pixel is not looked at, whatever it holds.
      {"32 bits, blue green red", {32, 0, 0, 0},
       {0, 0, 0xFF, 0xCC, 0, 0xFF, 0, 0xCC, 0xFF, 0, 0, 0xCC}, {32, 2, 1, 0}},
      {"two set bytes: the higher wins", {24, 0, 0, 0}, {0xFF, 0x80, 0, 0x01, 0, 0x01, 0xFF, 0xFF, 0}, {24, 1, 2, 1}},
      {"no set byte: the earlier indices stay", {32, 1, 2, 0},
       {0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}, {32, 1, 2, 0}},
      {"8 bits: no probe", {8, 1, 2, 0}, {0xFF, 0xFF, 0xFF}, {8, 1, 2, 0}},
  };
  for (const Case& c : cases) {
    PixelLayout layout = c.before;
    ReadProbePixels(c.row.data(), &layout);
    EXPECT_EQ(layout, c.after) << c.name;
  }
}

}  // namespace
