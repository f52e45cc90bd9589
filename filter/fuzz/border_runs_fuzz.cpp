// Any 24-byte settings record on any image of up to 640 x 640 pixels, or of a size near -2^31:
// the frame must be the pixels that the plain loops give, every one in the line colour; within
// the dialog's ranges the calls must be the loops' own calls in order, and for other settings
// every run must lie inside the image.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter/border_runs.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "border_runs_fuzz: %s\n", what);
    std::abort();
  }
}

struct Run {
  int64_t row, first, last;
  bool single;
};

// The loops as the frame is defined, in 64 bits; a coordinate beyond 32 bits reaches no image
// and is not called.
std::vector<Run> LoopCalls(int64_t W, int64_t H, int64_t X, int64_t Y, int64_t T) {
  std::vector<Run> calls;
  auto call = [&](int64_t row, int64_t first, int64_t last, bool single) {
    if (row < INT32_MIN || row > INT32_MAX || first < INT32_MIN || first > INT32_MAX ||
        last < INT32_MIN || last > INT32_MAX) {
      return;
    }
    calls.push_back(Run{row, first, last, single});
  };
  for (int64_t i = 0; i < T; ++i) {
    call(Y + i, X, W - X - 1, false);
    call(H - Y - 1 - i, X, W - X - 1, false);
  }
  for (int64_t r = Y; r < H - Y; ++r) {
    for (int64_t j = 0; j < T; ++j) {
      call(r, X + j, X + j, true);
      call(r, W - X - 1 - j, W - X - 1 - j, true);
    }
  }
  return calls;
}

// Whether the loops paint row r's horizontal run, its side pixels, and column c of either.
bool HorizontalRow(int64_t r, int64_t H, int64_t Y, int64_t T) {
  return (r - Y >= 0 && r - Y < T) || (H - Y - 1 - r >= 0 && H - Y - 1 - r < T);
}
bool SideRow(int64_t r, int64_t H, int64_t Y) { return r >= Y && r <= H - Y - 1; }
bool InRun(int64_t c, int64_t W, int64_t X) { return c >= X && c <= W - X - 1; }
bool SideColumn(int64_t c, int64_t W, int64_t X, int64_t T) {
  return (c - X >= 0 && c - X < T) || (W - X - 1 - c >= 0 && W - X - 1 - c < T);
}

struct Painting {
  int64_t width, height;
  uint8_t colour[3];
  const uint8_t* rowBuffer;
  size_t rowBufferBytes;
  bool inRange;
  std::vector<Run> expected;  // within the dialog's ranges only
  size_t calls;
  std::vector<uint8_t> image;
};

Painting painting;

// The oracle needs no coverage of its own: uninstrumented, the fuzzer spends its time on the
// painter.
#define WITHOUT_COVERAGE __attribute__((no_sanitize("coverage")))

WITHOUT_COVERAGE int32_t CheckAndPaint(int32_t row, int32_t first, int32_t last, const uint8_t* pixels, int32_t flags) {
  Painting& p = painting;
  Check(flags == -1, "a call without -1");
  const bool single = pixels != p.rowBuffer;
  const int64_t count = int64_t{last} - first + 1;
  if (single) {
    Check(first == last, "a single pixel's columns differ");
  } else if (count > 0) {
    Check(static_cast<uint64_t>(count) * 3 <= p.rowBufferBytes, "a run longer than the row buffer");
  }
  for (int64_t i = 0; i < 3 * count; ++i) Check(pixels[i] == p.colour[i % 3], "a pixel not in the line colour");
  if (p.inRange) {
    Check(p.calls < p.expected.size(), "more calls than the loops make");
    const Run& e = p.expected[p.calls];
    Check(e.row == row && e.first == first && e.last == last && e.single == single,
          "a call other than the loops' next");
  } else {
    Check(row >= 0 && row < p.height && first >= 0 && first <= last && last < p.width,
          "a run of damaged settings outside the image");
    Check(p.calls < 2 * static_cast<size_t>(p.height) * (p.width + 1), "unbounded work");
  }
  ++p.calls;
  if (row < 0 || row >= p.height) return 0;
  for (int64_t c = std::max<int64_t>(first, 0); c <= std::min<int64_t>(last, p.width - 1); ++c) {
    std::memcpy(&p.image[static_cast<size_t>(3 * (row * p.width + c))], pixels + 3 * (c - first), 3);
  }
  return 0;
}

// The dialog's ranges, written here rather than taken from the painter.
bool FromTheDialog(const BorderSettings& s) {
  return s.insetX >= 1 && s.insetX <= 256 && s.insetY >= 1 && s.insetY <= 256 && s.thickness >= 1 &&
         s.thickness <= 32;
}

constexpr int32_t kLargestSide = 640;

// Sizes to 640 either way, where every shape of a frame within the dialog's ranges shows (its
// sides reach 288 pixels in); a top byte of 0x80 keeps the number as it is, near -2^31.
int32_t ImageSide(const uint8_t* bytes) {
  int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  if (bytes[3] == 0x80) return value;
  return value % (kLargestSide + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size != kSettingsFileBytes + 8) return 0;
  BorderSettings s{};
  OverlaySettingsBytes(&s, data, kSettingsFileBytes);
  const int32_t width = ImageSide(data + 24);
  const int32_t height = ImageSide(data + 28);

  size_t bytes = 0;
  const bool served = RowBufferBytes(width, &bytes);
  Check(served == (3 * int64_t{width} + 100 >= 0), "row buffer refused or served wrongly");
  if (!served) bytes = 1;  // the painter would not run; the runs must not need the buffer then
  std::vector<uint8_t> buffer(bytes, 0);
  FillRowBuffer(buffer.data(), served ? width : 0, s);
  if (served) Check(bytes == static_cast<size_t>(3 * width + 100), "row buffer is not 3W + 100 bytes");

  Painting& p = painting;
  p.width = std::max(width, 0);
  p.height = std::max(height, 0);
  p.colour[0] = static_cast<uint8_t>(s.blue);
  p.colour[1] = static_cast<uint8_t>(s.green);
  p.colour[2] = static_cast<uint8_t>(s.red);
  p.rowBuffer = buffer.data();
  p.rowBufferBytes = bytes;
  p.inRange = FromTheDialog(s);
  Check(SettingsWithinDialogRanges(s) == p.inRange, "the dialog's ranges misjudged");
  p.expected = p.inRange ? LoopCalls(width, height, s.insetX, s.insetY, s.thickness) : std::vector<Run>{};
  p.calls = 0;
  const uint8_t unpainted[3] = {uint8_t(~p.colour[0]), uint8_t(~p.colour[1]), uint8_t(~p.colour[2])};

  // A row's pixels depend only on whether it holds a horizontal run and side pixels: the four
  // kinds of row, each built pixel by pixel, then every row compared with its kind.
  const int64_t W = width, H = height, X = s.insetX, Y = s.insetY, T = s.thickness;
  std::vector<uint8_t> rowKinds[2][2];
  for (int horizontal = 0; horizontal < 2; ++horizontal) {
    for (int side = 0; side < 2; ++side) {
      std::vector<uint8_t>& kind = rowKinds[horizontal][side];
      kind.resize(static_cast<size_t>(3 * p.width));
      for (int64_t c = 0; c < p.width; ++c) {
        const bool painted = (horizontal && InRun(c, W, X)) || (side && SideColumn(c, W, X, T));
        std::memcpy(&kind[static_cast<size_t>(3 * c)], painted ? p.colour : unpainted, 3);
      }
    }
  }
  const std::vector<uint8_t>& untouched = rowKinds[0][0];
  p.image.clear();
  for (int64_t r = 0; r < p.height; ++r) p.image.insert(p.image.end(), untouched.begin(), untouched.end());

  WriteBorderRuns(s, width, height, buffer.data(), CheckAndPaint);

  if (p.inRange) Check(p.calls == p.expected.size(), "fewer calls than the loops make");
  for (int64_t r = 0; r < p.height && p.width > 0; ++r) {
    const std::vector<uint8_t>& kind = rowKinds[HorizontalRow(r, H, Y, T)][SideRow(r, H, Y)];
    Check(std::memcmp(&p.image[static_cast<size_t>(3 * r * p.width)], kind.data(), kind.size()) == 0,
          "the frame's pixels differ from the loops'");
  }
  return 0;
}
