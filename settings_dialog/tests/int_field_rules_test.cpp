// Scanning, clamping, stepping and formatting of the numeric fields, as tables of texts.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "settings_dialog/int_field_rules.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

std::string Show(const std::optional<int32_t>& n) { return n ? std::to_string(*n) : "no number"; }

}  // namespace

TEST(ScanFieldNumber, ReadsLikePercentD) {
  // text, number scanned (nullopt: none)
  struct Case {
    std::string text;
    std::optional<int32_t> expected;
  } cases[] = {
      {"12", 12},
      {"042", 42},
      {"0", 0},
      {"-0", 0},
      {"-5", -5},
      {" +9", 9},
      {"12abc", 12},
      {"12 34", 12},
      {"\t\n\v\f\r 7", 7},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"x12", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"- 5", std::nullopt},
      {"+-3", std::nullopt},
      {"\x82\x50\x82\x51", std::nullopt},  // full-width digits in Shift-JIS are not digits
      {"2147483647", kMax},
      {"-2147483648", kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanFieldNumber(c.text), c.expected)
        << '"' << c.text << "\" gave " << Show(ScanFieldNumber(c.text)) << ", expected "
        << Show(c.expected);
  }
}

TEST(ScanFieldNumber, NumbersBeyond32BitsSaturate) {
  // text, number scanned
  struct Case {
    std::string text;
    int32_t expected;
  } cases[] = {
      {"2147483648", kMax},
      {"-2147483649", kMin},
      {"4294967296", kMax},  // would wrap to 0 in 32 bits
      {"-4294967297", kMin},  // would wrap to -1
      {std::string(29, '9'), kMax},
      {"-" + std::string(28, '9'), kMin},
      {"+" + std::string(18, '0') + "2147483648", kMax},  // 29 characters
      {std::string(27, '0') + "42", 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanFieldNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ScanFieldNumber, OnlyTheFirst29CharactersCount) {
  // 27 spaces and "25" fill the 29 characters; the digits after them would make it 256789...
  std::string forty = std::string(27, ' ') + "25" + "6789012345678";
  ASSERT_EQ(forty.size(), 42u);
  EXPECT_EQ(ScanFieldNumber(forty), 25);
  EXPECT_EQ(ReadFieldValue(forty, 256, 1), 25);
  // The sign is the 29th character; its digits are cut off.
  EXPECT_EQ(ScanFieldNumber(std::string(28, ' ') + "-5"), std::nullopt);
  EXPECT_EQ(ScanFieldNumber(std::string(28, ' ') + "7"), 7);
}

TEST(ReadFieldValue, StoresTheClampedNumber) {
  // text, upper, lower, stored
  struct Case {
    std::string text;
    int32_t upper, lower, expected;
  } cases[] = {
      {"", 256, 1, 1},
      {"0", 256, 1, 1},
      {"300", 256, 1, 256},
      {"-5", 256, 1, 1},
      {"12abc", 256, 1, 12},
      {" +9", 256, 1, 9},
      {"256", 256, 1, 256},
      {"1", 256, 1, 1},
      {"abc", 256, 1, 1},
      {"-", 256, 1, 1},
      {"33", 32, 1, 32},
      {std::string(29, '9'), 256, 1, 256},
      {"-" + std::string(28, '9'), 256, 1, 1},
      {"-2147483649", kMax, kMin, kMin},
      // Bounds the wrong way round show the order: the lower bound first, then the upper.
      {"7", 5, 10, 5},
      {"abc", 5, 10, 5},
      {"", 5, 10, 10},  // an empty field takes the lower bound as it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadFieldValue(c.text, c.upper, c.lower), c.expected)
        << '"' << c.text << "\" in " << c.lower << ".." << c.upper;
  }
}

TEST(StepFieldValue, StepsThenClamps) {
  constexpr uintptr_t kPageUp = 2, kThumbTrack = 5;
  // text, scroll request, upper, lower, shown and stored
  struct Case {
    std::string text;
    uintptr_t request;
    int32_t upper, lower, expected;
  } cases[] = {
      {"12", kScrollLineUp, 256, 1, 13},
      {"12", kScrollLineDown, 256, 1, 11},
      {"12", kScrollEnd, 256, 1, 12},
      {"12", kPageUp, 256, 1, 12},
      {"12", kThumbTrack, 256, 1, 12},
      {"300", kScrollLineUp, 256, 1, 256},
      {"300", kScrollLineDown, 256, 1, 256},
      {"257", kScrollLineDown, 256, 1, 256},
      {"256", kScrollLineUp, 256, 1, 256},
      {"1", kScrollLineDown, 256, 1, 1},
      {"0", kScrollLineUp, 256, 1, 1},
      {"042", kScrollEnd, 256, 1, 42},
      {"33", kScrollLineUp, 32, 1, 32},
      {"-5", kScrollLineUp, 256, 1, 1},
      // No number: the lower bound, stepped.
      {"", kScrollLineUp, 256, 1, 2},
      {"", kScrollLineDown, 256, 1, 1},
      {"", kScrollEnd, 256, 1, 1},
      {"abc", kScrollLineUp, 256, 1, 2},
      // Only the low 16 bits of the request count.
      {"12", 0xFFFF0000u, 256, 1, 13},
      {"12", 0x00010001u, 256, 1, 11},
      {"12", (uintptr_t{1} << 32) | kScrollLineDown, 256, 1, 11},
      {"12", 0x10000u | kScrollEnd, 256, 1, 12},
      // A step past the 32-bit range is taken in 64 bits and clamped back.
      {"2147483647", kScrollLineUp, kMax, kMin, kMax},
      {std::string(29, '9'), kScrollLineUp, kMax, kMin, kMax},
      {"-2147483648", kScrollLineDown, kMax, kMin, kMin},
      {"-" + std::string(28, '9'), kScrollLineDown, kMax, kMin, kMin},
      {"2147483647", kScrollLineDown, kMax, kMin, kMax - 1},
      // Bounds the wrong way round show the order: the upper bound first, then the lower.
      {"7", kScrollEnd, 5, 10, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StepFieldValue(c.text, c.request, c.upper, c.lower), c.expected)
        << '"' << c.text << "\" request 0x" << std::hex << c.request << std::dec << " in "
        << c.lower << ".." << c.upper;
  }
}

TEST(FormatFieldNumber, WritesPercentD) {
  // value, text
  struct Case {
    int32_t value;
    std::string expected;
  } cases[] = {
      {0, "0"}, {42, "42"}, {-5, "-5"}, {256, "256"}, {kMax, "2147483647"}, {kMin, "-2147483648"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(FormatFieldNumber(c.value).chars), c.expected) << c.value;
  }
}

TEST(FormatFieldNumber, ScansBackToItsValue) {
  for (int64_t v = kMin; v <= kMax; v += 65521) {
    int32_t value = static_cast<int32_t>(v);
    EXPECT_EQ(ScanFieldNumber(FormatFieldNumber(value).chars), value);
  }
  EXPECT_EQ(ScanFieldNumber(FormatFieldNumber(kMax).chars), kMax);
}
