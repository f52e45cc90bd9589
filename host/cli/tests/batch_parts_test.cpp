// The batch's portable parts: images told by their first bytes rather than by their names, and
// the progress line's times, estimate and width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/formats/image_signature.h"
#include "host/messages/progress_text.h"

namespace {

// Copies the characters one for one, embedded zero bytes included, so the vector is as long as the
// string.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A BMP's first 18 bytes with the given info header size.
std::string BmpHead(uint8_t headerSize) {
  // The file header fills 14 bytes: the two letters and twelve zeros, since SignatureOf is
  // expected to judge these rows without a valid file size or pixel offset.
  std::string head = "BM" + std::string(12, '\0');
  // The header size is a little-endian 32-bit number at offset 14. One byte and three zeros hold
  // each size used here, the largest being 124.
  head += static_cast<char>(headerSize);
  head += std::string(3, '\0');
  return head;
}

}  // namespace

TEST(ImageSignature, TellsTheFourFormatsFromWhatFoldersHoldBesideThem) {
  // first bytes | what they are
  struct Case {
    const char* name;
    // Rows that pass a length keep their embedded zeros. A bare literal ends at its first zero, so
    // the JPEG row is just the four bytes FF D8 FF E0.
    std::string head;
    ImageSignature want;
  } cases[] = {
      {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), ImageSignature::Png},
      {"PNG cut short", "\x89PNG\r\n\x1A", ImageSignature::None},
      {"PNG with its line ends translated", "\x89PNG\n\x1A\n\0\0\0\rIHDR", ImageSignature::None},
      {"JPEG", "\xFF\xD8\xFF\xE0\0\x10JFIF", ImageSignature::Jpeg},
      {"JPEG without a marker", "\xFF\xD8", ImageSignature::None},
      {"TIFF, Intel order", std::string("II*\0\x08\0\0\0", 8), ImageSignature::Tiff},
      {"TIFF, Motorola order", std::string("MM\0*\0\0\0\x08", 8), ImageSignature::Tiff},
      {"BigTIFF, Intel order", std::string("II+\0\x08\0\0\0", 8), ImageSignature::Tiff},
      {"BigTIFF, Motorola order", std::string("MM\0+\0\x08\0\0", 8), ImageSignature::Tiff},
      {"TIFF of the wrong number", std::string("II\x2A\x01", 4), ImageSignature::None},
      {"BMP, version 3 header", BmpHead(40), ImageSignature::Bmp},
      {"BMP, version 5 header", BmpHead(124), ImageSignature::Bmp},
      {"BMP, core header", BmpHead(12), ImageSignature::Bmp},
      {"BMP, an OS/2 header cut to 41 bytes", BmpHead(41), ImageSignature::Bmp},
      {"BM with no header size a BMP has", BmpHead(100), ImageSignature::None},
      {"BM and no header", "BM", ImageSignature::None},
      {"text starting with BM", "BMW and other cars\r\n", ImageSignature::None},
      {"GIF", "GIF89a\x10\0\x10\0", ImageSignature::None},
      {"desktop.ini in UTF-16", std::string("\xFF\xFE[\0.\0S\0h\0", 10), ImageSignature::None},
      {"desktop.ini in ANSI", "[.ShellClassInfo]\r\n", ImageSignature::None},
      {"Thumbs.db (a compound file)", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", ImageSignature::None},
      {"text", "not an image\n", ImageSignature::None},
      {"empty", "", ImageSignature::None},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> head = Bytes(c.head);
    // The empty row passes a size of 0, where data() may be null, so the size has to be looked at
    // before the bytes.
    EXPECT_EQ(SignatureOf(head.data(), head.size()), c.want) << c.name;
  }
}

TEST(ProgressText, ClockTimesAndTheTimeLeft) {
  EXPECT_EQ(ClockText(0), L"0:00");
  // Fractions of a second are cut off, not rounded up: 59.99 must not show as a full minute.
  EXPECT_EQ(ClockText(59.99), L"0:59");
  EXPECT_EQ(ClockText(61), L"1:01");
  EXPECT_EQ(ClockText(3599), L"59:59");
  // The hour field appears from 3600 seconds on, and the minutes then take two digits: 36061 is 10
  // hours, 1 minute and 1 second.
  EXPECT_EQ(ClockText(3600), L"1:00:00");
  EXPECT_EQ(ClockText(36061), L"10:01:01");
  EXPECT_EQ(ClockText(-3), L"0:00");

  // With too little time or progress to go by there is no estimate at all, rather than a wild one.
  EXPECT_FALSE(SecondsLeft(0.5, 0.5)) << "before a first second";
  EXPECT_FALSE(SecondsLeft(30, 0.005)) << "before a first hundredth";
  // The time left is elapsed * (1 - done) / done: 12 seconds for a quarter leaves 12 * 0.75 / 0.25
  // = 36.
  EXPECT_DOUBLE_EQ(*SecondsLeft(12, 0.25), 36);
  EXPECT_DOUBLE_EQ(*SecondsLeft(8, 0.8), 2);
  EXPECT_DOUBLE_EQ(*SecondsLeft(8, 1), 0);

  // done | all | percent
  const uint64_t cases[][3] = {{0, 0, 0},       {0, 10, 0},        {1, 3, 33},      {2, 3, 66},
                               {99, 100, 99},   {22999, 23000, 99}, {23000, 23000, 100},
                               {1ull << 62, (1ull << 62) + 1, 99}, {5, 4, 100}};
  for (const auto& c : cases) {
    // Percentages round down, so 22999 of 23000 stays at 99 until the last item is done. Nothing
    // of nothing is 0, 5 of 4 stops at 100, and the row near 2^62 would overflow 64 bits if simply
    // multiplied by 100.
    EXPECT_EQ(PercentOf(c[0], c[1]), static_cast<int>(c[2])) << c[0] << " of " << c[1];
  }
}

TEST(ProgressText, AFittedLineNeverWrapsTheConsole) {
  EXPECT_EQ(TextColumns(L"a.png 45 %"), 10);
  EXPECT_EQ(TextColumns(L"写真.png"), 8);
  EXPECT_EQ(TextColumns(L"ｱｲ"), 2);          // half-width katakana takes one column each
  EXPECT_EQ(TextColumns(L"\U0001F600x"), 3);  // beyond the basic plane: one wide character
  EXPECT_EQ(FitColumns(L"short", 10), L"short");
  EXPECT_EQ(FitColumns(L"exactly ten", 11), L"exactly ten");
  // The three dots count towards the limit: 10 columns leave 7 for text, which is "a longe".
  EXPECT_EQ(FitColumns(L"a longer progress line", 10), L"a longe...");
  // A wide character that would straddle the limit is left out whole.
  EXPECT_EQ(FitColumns(L"写真写真写真", 8), L"写真...");
  // Nine columns leave six, exactly three wide characters; with eight, the five left hold two of
  // them and one column stays unused.
  EXPECT_EQ(FitColumns(L"写真写真写真", 9), L"写真写...");
  EXPECT_EQ(FitColumns(L"ab\U0001F600cdef", 7), L"ab\U0001F600...");
  // Three columns remain beside the dots: "ab" takes two and the emoji needs two more, so it goes
  // whole and its surrogate pair is never split.
  EXPECT_EQ(FitColumns(L"ab\U0001F600cdef", 6), L"ab...");
  // When even the dots do not fit, they are cut to the limit themselves.
  EXPECT_EQ(FitColumns(L"abc", 2), L"..");
  EXPECT_EQ(FitColumns(L"abc", 0), L"");
}
