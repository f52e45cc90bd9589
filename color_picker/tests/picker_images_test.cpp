// The picker's image lines, built into buffers pre-filled with 0xCC so that a pixel left
// unwritten, or one written past the line's end, shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "color_picker/hsv_model.h"
#include "color_picker/picker_images.h"

namespace {

constexpr uint8_t kUntouched = 0xCC;
constexpr size_t kSlackPixels = 4;

struct Rgb {
  int32_t red, green, blue;
  bool operator==(const Rgb& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

// A line of `width` pixels and some slack behind it, all 0xCC until written.
class Line {
 public:
  explicit Line(int32_t width) : width_(width), bytes_(3 * (width + kSlackPixels), kUntouched) {}
  uint8_t* data() { return bytes_.data(); }
  Rgb At(int32_t x) const { return Rgb{bytes_[3 * x + 2], bytes_[3 * x + 1], bytes_[3 * x]}; }
  bool SlackUntouched() const {
    for (size_t i = 3 * static_cast<size_t>(width_); i < bytes_.size(); ++i) {
      if (bytes_[i] != kUntouched) return false;
    }
    return true;
  }

 private:
  int32_t width_;
  std::vector<uint8_t> bytes_;
};

Rgb FullValue(int32_t hue, int32_t saturation) {
  Rgb c{};
  HsvToRgb(hue, saturation, 255, &c.red, &c.green, &c.blue);
  return c;
}

constexpr Rgb kSurround{180, 180, 180};

Rgb WheelPixel(int32_t x, int32_t y, int32_t width, int32_t height) {
  Line line(width);
  FillWheelLine(line.data(), width, height, y);
  EXPECT_TRUE(line.SlackUntouched()) << "row " << y;
  return line.At(x);
}

}  // namespace

TEST(PickerImages, WheelPixelsOfAnEightyRowWheel) {
  // x, y; what the pixel shows (radius 40, centre (40, 40), control 100 wide)
  const struct {
    int32_t x, y;
    Rgb expected;
  } rows[] = {
      {40, 40, {255, 255, 255}},        // the centre: hue 180, saturation 0
      {0, 40, kSurround},               // on the circle: d2 equals r x r
      {1, 40, {255, 7, 7}},             // hue 360, saturation 248
      {40, 1, FullValue(90, 248)},      // straight above
      {79, 40, FullValue(180, 248)},    // right
      {40, 79, FullValue(270, 248)},    // straight below
      {12, 12, FullValue(45, 252)},     // upper left
      {52, 9, FullValue(111, 211)},     // above the axis: 180 is added before truncating
      {40, 0, kSurround},
      {80, 40, kSurround},              // right of the disc
      {99, 79, kSurround},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(WheelPixel(row.x, row.y, 100, 80), row.expected) << "pixel (" << row.x << ", " << row.y << ")";
  }
  EXPECT_EQ(FullValue(360, 248), (Rgb{255, 7, 7}));
}

TEST(PickerImages, WheelDiscIsWhereD2IsBelowRSquaredAndGreyElsewhere) {
  const int32_t width = 100, height = 80, r = 40;
  for (int32_t y = 0; y < height; ++y) {
    Line line(width);
    FillWheelLine(line.data(), width, height, y);
    ASSERT_TRUE(line.SlackUntouched()) << "row " << y;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t d2 = (x - r) * (x - r) + (y - r) * (y - r);
      const Rgb pixel = line.At(x);
      if (d2 >= r * r) {
        ASSERT_EQ(pixel, kSurround) << "(" << x << ", " << y << ")";
      } else {
        // At full value the largest channel is 255 (and 180 grey is never a disc colour).
        ASSERT_EQ(std::max({pixel.red, pixel.green, pixel.blue}), 255) << "(" << x << ", " << y << ")";
      }
    }
  }
}

TEST(PickerImages, WheelUnderTwoRowsHighIsAllGrey) {
  for (int32_t height : {0, 1}) {
    for (int32_t x : {0, 1, 5}) EXPECT_EQ(WheelPixel(x, 0, 6, height), kSurround) << "height " << height;
  }
}

TEST(PickerImages, ValueBarRowsRunFromWhiteToBlackAcrossTheWholeWidth) {
  // height, row, grey
  const struct {
    int32_t height, y, grey;
  } rows[] = {
      {85, 0, 255}, {85, 42, 128}, {85, 84, 0},
      {2, 0, 255},  {2, 1, 0},
      {1, 0, 255},  // a bar one row high keeps its top row white instead of dividing by zero
  };
  for (const auto& row : rows) {
    const int32_t width = 7;
    Line line(width);
    FillValueBarLine(line.data(), width, row.height, row.y);
    for (int32_t x = 0; x < width; ++x) {
      EXPECT_EQ(line.At(x), (Rgb{row.grey, row.grey, row.grey})) << "h " << row.height << " row " << row.y << " x " << x;
    }
    EXPECT_TRUE(line.SlackUntouched()) << "h " << row.height << " row " << row.y;
  }
}

TEST(PickerImages, EveryValueBarRowAndChannelBarColumnFollowsItsRamp) {
  for (int32_t length : {85, 50, 2}) {
    for (int32_t y = 0; y < length; ++y) {
      Line line(3);
      FillValueBarLine(line.data(), 3, length, y);
      const int32_t grey = 255 - 255 * y / (length - 1);
      EXPECT_EQ(line.At(2), (Rgb{grey, grey, grey})) << "bar " << length << " high, row " << y;
    }
    for (int32_t channel = 0; channel < 3; ++channel) {
      Line line(length);
      FillChannelBarLine(line.data(), length, channel);
      for (int32_t x = 0; x < length; ++x) {
        const int32_t v = 255 * x / (length - 1);
        EXPECT_EQ(line.At(x), (Rgb{channel == 0 ? v : 0, channel == 1 ? v : 0, channel == 2 ? v : 0}))
            << "channel " << channel << ", bar " << length << " wide, column " << x;
      }
    }
  }
}

TEST(PickerImages, ChannelBarsRampTheirOwnChannelOnly) {
  const int32_t width = 100;
  // column, level
  const struct {
    int32_t x, level;
  } columns[] = {{0, 0}, {1, 2}, {50, 128}, {98, 252}, {99, 255}};
  for (int32_t channel = 0; channel < 3; ++channel) {
    Line line(width);
    FillChannelBarLine(line.data(), width, channel);
    EXPECT_TRUE(line.SlackUntouched()) << "channel " << channel;
    for (const auto& column : columns) {
      Rgb expected{channel == 0 ? column.level : 0, channel == 1 ? column.level : 0,
                   channel == 2 ? column.level : 0};
      EXPECT_EQ(line.At(column.x), expected) << "channel " << channel << " column " << column.x;
    }
  }
  Line none(3);
  FillChannelBarLine(none.data(), 3, 3);
  for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(none.At(x), (Rgb{0, 0, 0})) << "channel 3, column " << x;
  Line narrow(1);
  FillChannelBarLine(narrow.data(), 1, 0);
  EXPECT_EQ(narrow.At(0), (Rgb{0, 0, 0})) << "a bar one column wide starts black";
  EXPECT_TRUE(narrow.SlackUntouched());
}

TEST(PickerImages, ChannelBarPiecesMatchTheirPartOfTheWholeLine) {
  const int32_t width = 7000;
  Line whole(width);
  FillChannelBarLine(whole.data(), width, 1);
  // first column, count: pieces as a buffer of 3333 pixels cuts the line
  const struct {
    int32_t first, count;
  } pieces[] = {{0, 3333}, {3333, 3333}, {6666, 334}, {6999, 1}};
  for (const auto& piece : pieces) {
    Line part(piece.count);
    FillChannelBarColumns(part.data(), piece.first, piece.count, width, 1);
    EXPECT_TRUE(part.SlackUntouched()) << "piece at " << piece.first;
    for (int32_t i = 0; i < piece.count; ++i) {
      ASSERT_EQ(part.At(i), whole.At(piece.first + i)) << "piece at " << piece.first << ", pixel " << i;
    }
  }
  EXPECT_EQ(whole.At(width - 1), (Rgb{0, 255, 0}));
}
