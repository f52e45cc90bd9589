// The painter's run sequence, recorded through a writer that reads every pixel it is given, and
// the frames of damaged settings against the plain loops painted through a clipping writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filter/border_runs.h"

namespace {

// One call as the writer received it. Equality leaves out the pixels, so expected calls can be
// built without them; EveryPixelIsTheLineColour checks the recorded bytes separately.
struct WriterCall {
  int32_t row, first, last;
  bool fromRowBuffer;
  std::vector<uint8_t> pixels;
  int32_t flags;
  bool operator==(const WriterCall& o) const {
    return row == o.row && first == o.first && last == o.last &&
           fromRowBuffer == o.fromRowBuffer && flags == o.flags;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WriterCall. It also shows the source of the pixels, which the coordinates alone do not tell.
void PrintTo(const WriterCall& c, std::ostream* os) {
  *os << "(" << c.row << ", " << c.first << ", " << c.last
      << (c.fromRowBuffer ? ", row buffer" : ", pixel") << ", " << c.flags << ")";
}

// SpanWriter is a plain function pointer without a context argument, so the recorder keeps its
// state in globals. A test that calls WriteBorderRuns directly has to clear runs and set callLimit
// and currentRowBuffer itself, as Paint does.
std::vector<WriterCall> runs;
const uint8_t* currentRowBuffer;
size_t callLimit;

int32_t RecordRun(int32_t row, int32_t first, int32_t last, const uint8_t* pixels, int32_t flags) {
  // The address tells the two kinds of run apart: horizontal runs pass the start of the row
  // buffer, side pixels a buffer of the painter's own.
  WriterCall run{row, first, last, pixels == currentRowBuffer, {}, flags};
  // Read the whole run, so that ASan sees any pixel outside the buffer.
  int64_t count = int64_t{last} - first + 1;
  // A run whose last column is before its first has a count of zero or less and reads nothing:
  // columns 6 to 3 give -2.
  for (int64_t i = 0; i < count * 3; ++i) run.pixels.push_back(pixels[i]);
  // Calls past the limit are still read but not kept, so a painter that makes far too many cannot
  // fill the memory.
  if (runs.size() < callLimit) runs.push_back(run);
  return 0;
}

// Paints as the DLL does, into a buffer of exactly the computed size.
bool Paint(const BorderSettings& s, int32_t width, int32_t height, size_t limit = 1u << 20) {
  runs.clear();
  callLimit = limit;
  size_t bytes = 0;
  if (!RowBufferBytes(width, &bytes)) return false;
  // No spare bytes are added, so a run that reads past the computed size leaves the allocation.
  std::vector<uint8_t> buffer(bytes, 0);
  currentRowBuffer = buffer.data();
  FillRowBuffer(buffer.data(), width, s);
  WriteBorderRuns(s, width, height, buffer.data(), RecordRun);
  return true;
}

// Expected calls carry the flag -1 that the painter passes every time, and no pixels, which
// equality ignores.
WriterCall Whole(int32_t row, int32_t first, int32_t last) { return WriterCall{row, first, last, true, {}, -1}; }
WriterCall Pixel(int32_t row, int32_t column) { return WriterCall{row, column, column, false, {}, -1}; }

// `count` pairs of horizontal runs: top rows from `top` down, bottom rows from `bottom` up.
std::vector<WriterCall> RunPairs(int32_t top, int32_t bottom, int32_t first, int32_t last, int32_t count) {
  // Top and bottom rows alternate, as the painter emits them. Bottom is the last row inside the
  // inset, H - Y - 1.
  std::vector<WriterCall> pairs;
  for (int32_t i = 0; i < count; ++i) {
    pairs.push_back(Whole(top + i, first, last));
    pairs.push_back(Whole(bottom - i, first, last));
  }
  return pairs;
}

// `count` pairs of side pixels of one row: left from `left` rightward, right from `right` leftward.
std::vector<WriterCall> PixelPairs(int32_t row, int32_t left, int32_t right, int32_t count) {
  // Left and right columns alternate in the same way; right is W - X - 1.
  std::vector<WriterCall> pairs;
  for (int32_t j = 0; j < count; ++j) {
    pairs.push_back(Pixel(row, left + j));
    pairs.push_back(Pixel(row, right - j));
  }
  return pairs;
}

std::vector<WriterCall> Join(std::vector<WriterCall> a, const std::vector<WriterCall>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Pixels in the line colour, blue, green and red, as the low 8 bits of the fields.
::testing::AssertionResult EveryPixelIsTheLineColour(const BorderSettings& s) {
  // The casts keep the low 8 bits, as the painter does. A run's bytes start at a whole pixel, so
  // the byte index modulo 3 picks the channel.
  const uint8_t colour[3] = {uint8_t(s.blue), uint8_t(s.green), uint8_t(s.red)};
  for (size_t i = 0; i < runs.size(); ++i) {
    for (size_t p = 0; p < runs[i].pixels.size(); ++p) {
      if (runs[i].pixels[p] != colour[p % 3]) {
        return ::testing::AssertionFailure()
               << "call " << i << " (" << runs[i].row << ", " << runs[i].first << ", "
               << runs[i].last << ") byte " << p << " is " << int(runs[i].pixels[p])
               << ", expected " << int(colour[p % 3]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(BorderRuns, WorkedExampleGivesItsTwentyEightCallsInOrder) {
  // With W = 10, H = 8, X = 2, Y = 1 and T = 2 the runs cover columns 2 to W - X - 1 = 7. The top
  // rows are 1 and 2 and the bottom rows 6 and 5, so the order is 1, 6, 2, 5.
  const BorderSettings s{10, 20, 30, 2, 1, 2};
  ASSERT_TRUE(Paint(s, 10, 8));
  std::vector<WriterCall> expected = {Whole(1, 2, 7), Whole(6, 2, 7), Whole(2, 2, 7), Whole(5, 2, 7)};
  // The sides cover rows 1 to 6 with four pixels each, going inward from both edges: 4 + 6 x 4 =
  // 28 calls.
  for (int32_t r = 1; r <= 6; ++r) {
    for (WriterCall run : {Pixel(r, 2), Pixel(r, 7), Pixel(r, 3), Pixel(r, 6)}) expected.push_back(run);
  }
  EXPECT_EQ(runs, expected);
  EXPECT_TRUE(EveryPixelIsTheLineColour(s));
  EXPECT_EQ(runs[0].pixels.size(), 18u) << "a run of six pixels";
}

TEST(BorderRuns, RowBufferHoldsTheColouredLineThenZeros) {
  size_t bytes = 0;
  ASSERT_TRUE(RowBufferBytes(10, &bytes));
  EXPECT_EQ(bytes, 130u);
  std::vector<uint8_t> buffer(bytes, 0);
  // 300 is 0x12C, so red becomes 0x2C. The buffer was zeroed beforehand, since FillRowBuffer
  // writes just the 30 bytes of the ten pixels.
  FillRowBuffer(buffer.data(), 10, BorderSettings{300, 1, 2, 2, 1, 2});
  for (size_t i = 0; i < 30; i += 3) {
    EXPECT_EQ(buffer[i], 2);
    EXPECT_EQ(buffer[i + 1], 1);
    EXPECT_EQ(buffer[i + 2], 0x2C) << "red 300 keeps its low 8 bits";
  }
  for (size_t i = 30; i < bytes; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
}

TEST(BorderRuns, EdgeShapesOfTheFrameAndDamagedInsets) {
  // name, settings (red, green, blue, insetX, insetY, thickness), width, height, expected calls
  struct Case {
    const char* name;
    BorderSettings settings;
    int32_t width, height;
    // Within the dialog's ranges, runs outside the image are expected as the loops make them;
    // other settings have them cut. For insetX -2, thickness 3 on 6 x 3 the side index must reach
    // 2 before column -2 + 2 = 0 is inside, and its mirror is 7 - 2 = 5, so one pair remains. Row
    // index 2 would give rows 3 and -1 and is dropped.
    std::vector<WriterCall> expected;
  } cases[] = {
      {"thickness 0 makes no call", {0, 0, 0, 2, 1, 0}, 10, 8, {}},
      {"negative thickness makes no call", {0, 0, 0, 2, 1, -5}, 10, 8, {}},
      {"2Y >= H writes only the horizontal runs", {0, 0, 0, 2, 4, 1}, 10, 8,
       {Whole(4, 2, 7), Whole(3, 2, 7)}},
      {"2X >= W passes runs whose last column is before the first", {0, 0, 0, 6, 4, 1}, 10, 8,
       {Whole(4, 6, 3), Whole(3, 6, 3)}},
      {"W = 0 still calls, from X to -X - 1", {0, 0, 0, 1, 1, 1}, 0, 3,
       {Whole(1, 1, -2), Whole(1, 1, -2), Pixel(1, 1), Pixel(1, -2)}},
      {"the least of every range on a 1 x 1 image, all outside it", {0, 0, 0, 1, 1, 1}, 1, 1,
       {Whole(1, 1, -1), Whole(-1, 1, -1)}},
      {"insets 256 and thickness 32 wholly outside a smaller image", {0, 0, 0, 256, 256, 32}, 300, 200,
       RunPairs(256, -57, 256, 43, 32)},
      {"insetX 256 at 2X = W, thickness 32, one row of sides", {0, 0, 0, 256, 1, 32}, 512, 3,
       Join(RunPairs(1, 1, 256, 255, 32), PixelPairs(1, 256, 255, 32))},
      {"insetY 256 and thickness 32 with the sides' columns outside", {0, 0, 0, 1, 256, 32}, 40, 513,
       Join(RunPairs(256, 256, 1, 38, 32), PixelPairs(256, 1, 38, 32))},
      // Damaged: runs cut to the image, so that no pixel comes from beyond the coloured line.
      {"insetX -5: the runs are the image's rows, no black tail", {255, 255, 255, -5, 2, 1}, 50, 6,
       {Whole(2, 0, 49), Whole(3, 0, 49)}},
      {"insetX -1000", {255, 255, 255, -1000, 2, 1}, 50, 6, {Whole(2, 0, 49), Whole(3, 0, 49)}},
      {"insetX -400 million, thickness 0: nothing, and no failure", {0, 0, 0, -400000000, 2, 0}, 50, 6, {}},
      {"insetX -400 million: two whole rows, the sides far outside", {9, 8, 7, -400000000, 2, 1}, 50, 6,
       {Whole(2, 0, 49), Whole(3, 0, 49)}},
      {"insetX -2^31 on an image of width 0: no run reaches it", {9, 8, 7, -2147483647 - 1, 1, 3}, 0, 6, {}},
      {"insetX -2 with thickness 3: sides cut at the image's edge", {1, 2, 3, -2, 1, 3}, 6, 3,
       {Whole(1, 0, 5), Whole(1, 0, 5), Whole(2, 0, 5), Whole(0, 0, 5), Pixel(1, 0), Pixel(1, 5)}},
      {"insetX 0 is damaged: rows outside the image are left out", {1, 2, 3, 0, 1, 3}, 4, 3,
       {Whole(1, 0, 3), Whole(1, 0, 3), Whole(2, 0, 3), Whole(0, 0, 3), Pixel(1, 0), Pixel(1, 3),
        Pixel(1, 1), Pixel(1, 2), Pixel(1, 2), Pixel(1, 1)}},
      {"insetY 0 is damaged too", {1, 2, 3, 1, 0, 3}, 3, 2,
       {Whole(0, 1, 1), Whole(1, 1, 1), Whole(1, 1, 1), Whole(0, 1, 1), Pixel(0, 1), Pixel(0, 1),
        Pixel(0, 2), Pixel(0, 0), Pixel(1, 1), Pixel(1, 1), Pixel(1, 2), Pixel(1, 0)}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Paint(c.settings, c.width, c.height)) << c.name;
    // Compares the order as well as the calls, so duplicates count: where the top and bottom rows
    // coincide, the same run is expected twice.
    EXPECT_EQ(runs, c.expected) << c.name;
    EXPECT_TRUE(EveryPixelIsTheLineColour(c.settings)) << c.name;
  }
}

TEST(BorderRuns, SinglePixelRunsCarryOnlyTheirOwnPixel) {
  ASSERT_TRUE(Paint(BorderSettings{300, 7, 9, 3, 2, 3}, 20, 12));
  size_t singles = 0;
  for (const WriterCall& run : runs) {
    EXPECT_EQ(run.flags, -1);
    // Horizontal runs are skipped by their source and not by their length, as a run from the row
    // buffer can be one pixel wide too.
    if (run.fromRowBuffer) continue;
    ++singles;
    ASSERT_EQ(run.first, run.last);
    // The bytes are blue 9, green 7 and red 300 cut to 0x2C. Comparing the whole vector also fixes
    // the length at three.
    EXPECT_EQ(run.pixels, (std::vector<uint8_t>{9, 7, 0x2C}));
  }
  // Two sides, three columns each, on rows 2 to 9: 48 calls.
  EXPECT_EQ(singles, 2u * 3 * (12 - 4));
}

namespace {

// A host that writes into the pixel it is handed: the next call must still carry the colour.
int32_t ScribbleOnPixel(int32_t row, int32_t first, int32_t last, const uint8_t* pixels, int32_t flags) {
  // Recorded before the pixel is overwritten, so that the record holds what the painter handed
  // over.
  RecordRun(row, first, last, pixels, flags);
  // The row buffer is left alone: it is filled once and shared by the horizontal runs, so a change
  // there would show in later ones. The cast is valid because the painter's pixel is not itself a
  // const object.
  if (first == last && pixels != currentRowBuffer) std::memset(const_cast<uint8_t*>(pixels), 0x5A, 3);
  return 0;
}

}  // namespace

TEST(BorderRuns, TheSinglePixelIsSetBeforeEveryCall) {
  // The first settings lie in the dialog's ranges and take the 32-bit loops; insetX -2 takes the
  // 64-bit ones. Each path has its own code for rewriting the pixel, so both need a case.
  for (const BorderSettings& s : {BorderSettings{1, 2, 3, 2, 1, 2}, BorderSettings{1, 2, 3, -2, 1, 4}}) {
    runs.clear();
    callLimit = 1000;
    std::vector<uint8_t> buffer(3 * 10 + 100, 0);
    currentRowBuffer = buffer.data();
    FillRowBuffer(buffer.data(), 10, s);
    WriteBorderRuns(s, 10, 8, buffer.data(), ScribbleOnPixel);
    // The first settings make four horizontal runs, so a fifth call shows that side pixels were
    // reached as well.
    ASSERT_GT(runs.size(), 4u) << "insetX " << s.insetX;
    EXPECT_TRUE(EveryPixelIsTheLineColour(s)) << "insetX " << s.insetX;
  }
}

TEST(BorderRuns, RowBufferIsThreeBytesAPixelAndAHundredAndRefusesWhatDoesNotFit) {
  struct Case {
    int32_t width;
    bool fits;
    size_t bytes;
  } cases[] = {
      {0, true, 100},
      {50, true, 250},
      {715827849, true, 2147483647u},  // the largest signed 32-bit size
      {715827850, false, 0},
      {-34, false, 0},  // a negative size
      {-33, true, 1},
  };
  // The upper limit is exact: 3 x 715827849 + 100 = 2147483647, and one more pixel adds 3. Below
  // zero, width -33 gives 1 byte, while -34 gives -2 and is refused.
  for (const Case& c : cases) {
    size_t bytes = 0;
    bool fits = RowBufferBytes(c.width, &bytes);
    EXPECT_EQ(fits, c.fits) << "width " << c.width;
    if (fits && c.fits) EXPECT_EQ(bytes, c.bytes) << "width " << c.width;
  }
}

namespace {

// An image of W x H 3-byte pixels that every pixel outside the image misses, as a host's writer.
struct Canvas {
  // Kept in 64 bits so that the offset 3 x (row x width + column) is not computed in int32_t.
  int64_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  void Reset(int32_t w, int32_t h) {
    // A negative size becomes an empty image, on which Put drops every pixel.
    width = std::max(w, 0);
    height = std::max(h, 0);
    // A background that differs from the colours used with the canvases, so a pixel left out or
    // painted by mistake changes the comparison.
    pixels.assign(static_cast<size_t>(3 * width * height), 0xCC);
  }
  void Put(int64_t row, int64_t column, const uint8_t* pixel) {
    if (row < 0 || row >= height || column < 0 || column >= width) return;
    std::memcpy(&pixels[static_cast<size_t>(3 * (row * width + column))], pixel, 3);
  }
};

// Filled by PaintClipped, and global for the same reason as runs; it has to be Reset to the
// image's size before each painting.
Canvas painted;

int32_t PaintClipped(int32_t row, int32_t first, int32_t last, const uint8_t* pixels, int32_t flags) {
  RecordRun(row, first, last, pixels, flags);
  // Columns outside the image are passed over without reading them. The offset c - first keeps
  // each column on its own pixel when a run starts left of the image.
  for (int64_t c = std::max<int64_t>(first, 0); c <= std::min<int64_t>(last, painted.width - 1); ++c) {
    painted.Put(row, c, pixels + 3 * (c - first));
  }
  return 0;
}

// The frame as the plain loops give it, with no cut, in 64 bits, every pixel in the line colour.
Canvas PlainLoopsFrame(const BorderSettings& s, int32_t width, int32_t height) {
  const int64_t W = width, H = height, X = s.insetX, Y = s.insetY, T = s.thickness;
  const uint8_t colour[3] = {uint8_t(s.blue), uint8_t(s.green), uint8_t(s.red)};
  Canvas frame;
  frame.Reset(width, height);
  for (int64_t i = 0; i < T; ++i) {
    // The columns are cut to the image because an insetX of -400 million would otherwise make this
    // loop run for hundreds of millions of steps per row. Rows and thickness are looped in full,
    // so settings with a huge thickness or a far negative insetY do not belong in the table that
    // uses this.
    for (int64_t c = std::max<int64_t>(X, 0); c <= std::min(W - X - 1, W - 1); ++c) {
      frame.Put(Y + i, c, colour);
      frame.Put(H - Y - 1 - i, c, colour);
    }
  }
  // The end is exclusive, so the last side row is H - Y - 1, and there is none when 2Y >= H. With
  // a negative Y the loop starts above the image and Put drops those rows.
  for (int64_t r = Y; r < H - Y; ++r) {
    for (int64_t j = 0; j < T; ++j) {
      frame.Put(r, X + j, colour);
      frame.Put(r, W - X - 1 - j, colour);
    }
  }
  return frame;
}

}  // namespace

TEST(BorderRuns, FramesPaintThePixelsOfThePlainLoops) {
  // Mostly damaged settings, a few from the dialog's ranges beside them.
  // settings (red, green, blue, insetX, insetY, thickness), width, height
  struct Case {
    BorderSettings settings;
    int32_t width, height;
  } cases[] = {
      {{255, 255, 255, -5, 3, 2}, 50, 20},      {{255, 255, 255, -1000, 3, 2}, 50, 20},
      {{1, 2, 3, 0, 0, 1}, 12, 9},              {{1, 2, 3, 0, 0, 0}, 12, 9},
      {{1, 2, 3, -3, -2, 4}, 12, 9},            {{1, 2, 3, 4, -3, 2}, 12, 9},
      {{1, 2, 3, 257, 2, 3}, 600, 9},           {{1, 2, 3, 2, 257, 3}, 9, 600},
      {{1, 2, 3, 3, 2, 33}, 80, 70},            {{1, 2, 3, 3, 2, 40}, 20, 15},
      {{1, 2, 3, 6, 5, 300}, 20, 15},           {{1, 2, 3, -4, -6, 100}, 20, 15},
      {{1, 2, 3, 18, -1, 5}, 20, 15},           {{1, 2, 3, 0, 14, 5}, 20, 15},
      {{1, 2, 3, 9, 7, 3}, 20, 15},             {{1, 2, 3, 256, 1, 32}, 530, 40},
      {{300, -1, 511, -7, 1, 3}, 20, 15},       {{1, 2, 3, 30, 30, 2}, 20, 15},
      {{1, 2, 3, -400000000, 3, 2}, 30, 10},    {{1, 2, 3, 3, 2, -1}, 20, 15},
      {{1, 2, 3, 2147483647, 3, 2}, 30, 10},    {{1, 2, 3, -20, -20, 60}, 7, 5},
  };
  for (const Case& c : cases) {
    const std::string name = "settings " + std::to_string(c.settings.insetX) + ", " +
                             std::to_string(c.settings.insetY) + ", " +
                             std::to_string(c.settings.thickness) + " on " +
                             std::to_string(c.width) + " x " + std::to_string(c.height);
    runs.clear();
    callLimit = 1u << 20;
    // Both must be fresh for each case: the canvas would otherwise keep the previous frame, and
    // runs its calls.
    painted.Reset(c.width, c.height);
    size_t bytes = 0;
    ASSERT_TRUE(RowBufferBytes(c.width, &bytes)) << name;
    std::vector<uint8_t> buffer(bytes, 0);
    currentRowBuffer = buffer.data();
    FillRowBuffer(buffer.data(), c.width, c.settings);
    WriteBorderRuns(c.settings, c.width, c.height, buffer.data(), PaintClipped);
    // Compares the whole image, background included, so it finds missing pixels as well as extra
    // ones. The order of the calls plays no part here.
    EXPECT_TRUE(painted.pixels == PlainLoopsFrame(c.settings, c.width, c.height).pixels) << name;
    EXPECT_TRUE(EveryPixelIsTheLineColour(c.settings)) << name;
    // Settings within the ranges may still give runs outside a small image: insets of 30 on a
    // width of 20 make a run from 30 to -11. The check below holds only for cut runs.
    if (SettingsWithinDialogRanges(c.settings)) continue;
    for (const WriterCall& run : runs) {
      EXPECT_TRUE(run.row >= 0 && run.row < c.height && run.first >= 0 && run.last < c.width &&
                  run.first <= run.last)
          << name << ": a cut run lies inside the image, not (" << run.row << ", " << run.first
          << ", " << run.last << ")";
    }
  }
}

TEST(BorderRuns, ForeignSettingsKeepTheWorkBoundedAndEveryRunInsideTheImage) {
  const int32_t W = 40, H = 30;
  BorderSettings foreign[] = {
      {0, 0, 0, 16, -1000000000, 2000000000},
      {0, 0, 0, 2147483647, 2147483647, 2147483647},
      {0, 0, 0, 5, -2147483647 - 1, 3},
      {0, 0, 0, 3, 4, 2147483647},
      {0, 0, 0, -2147483647 - 1, -2147483647 - 1, 2147483647},
  };
  for (const BorderSettings& s : foreign) {
    // The limit of 100000 lies far above the bound tested next, so too many calls still show as a
    // failure while the record stays small.
    ASSERT_TRUE(Paint(s, W, H, 100000)) << s.insetY;
    // At most H row indices lie inside, with two runs each, and at most W column indices on each
    // of H rows, with two pixels each: 60 + 2400 = 2460 calls.
    EXPECT_LE(runs.size(), size_t{2} * H + size_t{2} * W * H) << s.insetY;
    for (const WriterCall& run : runs) {
      EXPECT_TRUE(run.row >= 0 && run.row < H) << run.row;
      EXPECT_TRUE(run.first >= 0 && run.last < W && run.first <= run.last) << run.first << ".." << run.last;
    }
  }
  // A huge thickness with small insets: the horizontal runs cover columns 3..36 of every row,
  // the sides every column of rows 4..25, as the loops would.
  const BorderSettings huge{0, 0, 0, 3, 4, 2147483647};
  // Row indices 0 to 25 stay inside: the top run goes down from 4 to 29 and its mirror up from 25
  // to 0, so together they reach every row. Column indices 0 to 36 do the same for the sides, with
  // 3 to 39 and 36 to 0.
  painted.Reset(W, H);
  runs.clear();
  std::vector<uint8_t> buffer(3 * W + 100);
  FillRowBuffer(buffer.data(), W, huge);
  WriteBorderRuns(huge, W, H, buffer.data(), PaintClipped);
  Canvas expected;
  expected.Reset(W, H);
  const uint8_t black[3] = {0, 0, 0};
  for (int32_t r = 0; r < H; ++r) {
    for (int32_t c = 0; c < W; ++c) {
      // The first test is the horizontal runs' columns, X to W - X - 1 = 36; the second the sides'
      // rows, Y to H - Y - 1 = 25. Only the four corner blocks keep the background.
      if ((c >= 3 && c <= 36) || (r >= 4 && r <= 25)) expected.Put(r, c, black);
    }
  }
  EXPECT_TRUE(painted.pixels == expected.pixels);
}

TEST(BorderRuns, ExtremeImageSizesDoNotOverflow) {
  BorderSettings s{0, 0, 0, 16, 16, 32};
  // A height this low fails the 32-bit test and takes the 64-bit loops. Rows 16 to H - 16 are
  // none, so no side pixel is written, and the 32 top runs remain.
  ASSERT_TRUE(Paint(s, 10, -2147483647 - 1));
  // The bottom rows (H - Y - 1 - i) lie beyond 32 bits and outside every image: left out.
  ASSERT_EQ(runs.size(), 32u);
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].row, 16 + int32_t(i));

  // The innermost right-side column of insets 256 and thickness 32 is W - 288: at the least
  // width where it still fits 32 bits every call is made; one less, and that column is left out.
  const BorderSettings widest{0, 0, 0, 256, 256, 32};
  // 288 is the inset 256, plus 1, plus the last column index 31. At this width W - 288 is exactly
  // INT32_MIN.
  const int32_t least = -2147483647 - 1 + 288;
  for (int32_t width : {least, least - 1}) {
    runs.clear();
    callLimit = 1000;
    // One byte is enough: the runs go from column 256 to a far negative one and read nothing, and
    // the side pixels come from the painter's own buffer.
    uint8_t buffer[1] = {};
    currentRowBuffer = buffer;
    // Height 513 with insetY 256 leaves a single side row, 256, which is also where the first top
    // and bottom runs meet.
    WriteBorderRuns(widest, width, 513, buffer, RecordRun);
    std::vector<WriterCall> expected = RunPairs(256, 256, 256, width - 257, 32);
    for (int32_t j = 0; j < 32; ++j) {
      expected.push_back(Pixel(256, 256 + j));
      // Computed in 64 bits, since at the smaller width the column for j = 31 is INT32_MIN - 1.
      // That call alone is left out; its left partner is still expected.
      const int64_t right = int64_t{width} - 257 - j;
      if (right >= INT32_MIN) expected.push_back(Pixel(256, static_cast<int32_t>(right)));
    }
    EXPECT_EQ(runs, expected) << "width " << width;
  }
}
