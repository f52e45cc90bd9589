// A BMP's colour space read from its own bytes: a profile taken from where the header says, the
// others named.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/formats/bmp/bmp_colour_space.h"

namespace {

// A BMP's file header and an info header of `headerSize` bytes stating `type`, a profile of
// `length` bytes said to start `at` bytes into the info header, and `tail` bytes behind it.
std::vector<uint8_t> Bmp(uint32_t headerSize, uint32_t type, uint32_t at, uint32_t length,
                         const std::vector<uint8_t>& tail) {
  std::vector<uint8_t> b = {'B', 'M'};
  for (int i = 0; i < 12; ++i) b.push_back(0);
  std::vector<uint8_t> info(headerSize, 0);
  auto put = [&](size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) info[offset + i] = uint8_t(v >> (8 * i));
  };
  put(0, headerSize);
  if (headerSize >= 108) put(56, type);
  if (headerSize >= 124) put(112, at), put(116, length);
  b.insert(b.end(), info.begin(), info.end());
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(BmpColourSpace, AProfileIsTakenFromWhereTheHeaderSaysAndOthersAreNamed) {
  const uint32_t kMbed = 0x4D424544, kLink = 0x4C494E4B, kSrgb = 0x73524742;
  const std::vector<uint8_t> profile = {'a', 'c', 's', 'p', 1, 2, 3};
  // name | file | colour space | profile bytes
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    BmpColourSpace space;
    std::vector<uint8_t> profile;
  } cases[] = {
      {"version 3 header", Bmp(40, 0, 0, 0, {}), BmpColourSpace::Usual, {}},
      {"sRGB", Bmp(124, kSrgb, 124, 7, profile), BmpColourSpace::Usual, {}},
      {"embedded", Bmp(124, kMbed, 124, 7, profile), BmpColourSpace::EmbeddedProfile, profile},
      {"embedded, one byte in", Bmp(124, kMbed, 125, 6, profile), BmpColourSpace::EmbeddedProfile,
       {'c', 's', 'p', 1, 2, 3}},
      {"embedded past the end", Bmp(124, kMbed, 124, 8, profile), BmpColourSpace::EmbeddedProfile, {}},
      {"embedded, offset past the end", Bmp(124, kMbed, 0xFFFFFFF0, 7, profile), BmpColourSpace::EmbeddedProfile, {}},
      {"linked", Bmp(124, kLink, 124, 7, profile), BmpColourSpace::LinkedProfile, {}},
      {"calibrated, version 4", Bmp(108, 0, 0, 0, {}), BmpColourSpace::Calibrated, {}},
      {"version 5 header cut short", Cut(Bmp(124, kMbed, 124, 7, profile), 100), BmpColourSpace::Usual, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> got = {9};
    EXPECT_EQ(ReadBmpColourSpace(c.file.data(), c.file.size(), &got), c.space) << c.name;
    EXPECT_EQ(got, c.profile) << c.name;
  }
}

}  // namespace
