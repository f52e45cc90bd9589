// The data folder's trailing separator, added only where the last character is not one.
#include <gtest/gtest.h>

#include "host/win32/data_folder.h"

TEST(DataFolder, AddsTheSeparatorByCharacterNotByByte) {
  struct Case {
    const char* folder;
    const char* expected;
  } cases[] = {
      {"C:\\images", "C:\\images\\"},
      {"C:\\images\\", "C:\\images\\"},
      {"C:/images/", "C:/images/"},
      {"", ""},
      // "表" is 0x95 0x5C in code page 932: its second byte is not a separator.
      {"C:\\\x95\x5C", "C:\\\x95\x5C\\"},
      {"C:\\\x95\x5C\\", "C:\\\x95\x5C\\"},
      // "ソ" (0x83 0x5C) after a lone byte that only looks like a lead byte in context.
      {"a\x83\x5C", "a\x83\x5C\\"},
      // A lead byte with no trail byte at the end is a character of its own.
      {"a\\\x83", "a\\\x83\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithTrailingSeparator(c.folder, IsShiftJisLeadByte), c.expected) << c.folder;
}
