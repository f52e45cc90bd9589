// The settings record's file image and its path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/border_settings.h"

namespace {

// Encodes s into a vector of kSettingsFileBytes, 24 bytes in the cases below: six fields of four
// bytes each. SettingsToBytes writes through a bare pointer, so the vector must have its full size
// beforehand.
std::vector<uint8_t> Bytes(const BorderSettings& s) {
  std::vector<uint8_t> bytes(kSettingsFileBytes);
  SettingsToBytes(s, bytes.data());
  return bytes;
}

// Compares the object bytes of the two records, so padding, if a field ever brought some in, would
// count as a difference too.
bool Same(const BorderSettings& a, const BorderSettings& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(BorderSettings, FileImageIsSixLittleEndianFields) {
  BorderSettings defaults;
  SetDefaultSettings(&defaults);
  EXPECT_EQ(Bytes(defaults), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0x10, 0, 0, 0, 0x10, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(Bytes(BorderSettings{255, 255, 255, 8, 4, 3}),
            (std::vector<uint8_t>{0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0,
                                  8, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0}));
  // Out-of-range values are stored unclamped as two's complement: 300 is 0x12C and gives 2C 01 00
  // 00, and -16 gives F0 FF FF FF.
  EXPECT_EQ(Bytes(BorderSettings{-1, 300, INT32_MIN, 0, -16, INT32_MAX}),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 1, 0, 0, 0, 0, 0, 0x80,
                                  0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST(BorderSettings, ReadingBytesRoundTripsEveryValue) {
  BorderSettings values[] = {{0, 0, 0, 16, 16, 2},
                             {-1, 300, INT32_MIN, 0, -16, INT32_MAX},
                             {255, 255, 255, 8, 4, 3}};
  for (const BorderSettings& s : values) {
    // Each starting value differs from the same field in all three records, so a field left
    // uncopied fails the comparison.
    BorderSettings back{1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> bytes = Bytes(s);
    OverlaySettingsBytes(&back, bytes.data(), bytes.size());
    EXPECT_TRUE(Same(back, s)) << "red " << s.red;
  }
}

TEST(BorderSettings, ShortAndLongFilesReplaceOnlyTheBytesTheyHold) {
  const std::vector<uint8_t> file = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,
                                     5, 0, 0, 0, 6, 0, 0, 0, 7, 7, 7, 7, 7, 7};
  struct Case {
    size_t count;
    BorderSettings expected;
  } cases[] = {
      {0, {0, 0, 0, 0, 0, 0}},   // an empty file leaves the fresh record as it was
      {8, {1, 2, 0, 0, 0, 0}},   // red and green only
      {5, {1, 2 & 0xFF, 0, 0, 0, 0}},
      {24, {1, 2, 3, 4, 5, 6}},
      {30, {1, 2, 3, 4, 5, 6}},  // nothing after the 24th byte is used
  };
  // Counts need not end on a field boundary: with 5, the fifth byte is green's low byte, so green
  // becomes 2 while its upper three bytes stay 0.
  for (const Case& c : cases) {
    BorderSettings s{0, 0, 0, 0, 0, 0};
    OverlaySettingsBytes(&s, file.data(), c.count);
    EXPECT_TRUE(Same(s, c.expected)) << c.count << " bytes";
  }
  // Two bytes, 01 and 00, replace the low bytes 44 and 33, which turns 0x11223344 into 0x11220001.
  BorderSettings previous{0x11223344, -1, 9, 9, 9, 9};
  OverlaySettingsBytes(&previous, file.data(), 2);
  EXPECT_EQ(previous.red, 0x11220001) << "a byte that is read replaces only its own byte";
  EXPECT_EQ(previous.green, -1);
}

TEST(BorderSettings, PathIsFolderAndNameWithinTwoHundredFiftySixBytes) {
  char path[kSettingsPathBytes];
  ASSERT_TRUE(BuildSettingsPath("C:\\host\\", path));
  EXPECT_STREQ(path, "C:\\host\\vk_sarno.dat");
  ASSERT_TRUE(BuildSettingsPath("", path));
  EXPECT_STREQ(path, "vk_sarno.dat");

  // The file name has 12 characters, so 243 + 12 = 255, and the terminator fills the 256th byte.
  std::string longest(243, 'a');
  ASSERT_TRUE(BuildSettingsPath(longest.c_str(), path));
  EXPECT_EQ(std::strlen(path), 255u);
  EXPECT_EQ(std::string(path), longest + "vk_sarno.dat");

  // One character more would need 257 bytes with the terminator; the builder refuses instead of
  // cutting the path short.
  std::string tooLong(244, 'a');
  EXPECT_FALSE(BuildSettingsPath(tooLong.c_str(), path));
  EXPECT_FALSE(BuildSettingsPath(nullptr, path));
}
