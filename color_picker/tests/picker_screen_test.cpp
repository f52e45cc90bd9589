// The picker's painting on the real screen, at whatever depth the X screen has (test.sh runs it
// at 24 and at 16 bits): the images read back equal the packing of their lines, the markers go
// without a trace, a depth that is not drawn leaves the controls their own rectangles, and the
// swatch follows a drag. The dialog is modeless on the test's thread, so that the test paints
// and toggles between messages.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "color_picker/pick_color.h"
#include "color_picker/picker_images.h"
#include "color_picker/picker_paint.h"
#include "color_picker/tests/picker_probe.h"
#include "color_picker/tests/xdotool_mouse.h"
#include "filter/filter.h"
#include "line_output/line_surface.h"
#include "line_output/pixel_packing.h"
#include "line_output/tests/screen_window.h"
#include "resources/control_ids.h"

namespace {

constexpr int kImageIds[] = {IDC_WHEEL, IDC_VALUE_BAR, IDC_RED_BAR, IDC_GREEN_BAR, IDC_BLUE_BAR};

bool SixteenBits() { return pixelLayout.depthMode == 15 || pixelLayout.depthMode == 16; }

// A colour at the precision that survives the way to the screen and back: at 16 bits 5 bits a
// channel, which the pixel read back gives exactly in its top bits.
struct Levels {
  uint32_t red, green, blue;
  bool operator==(const Levels& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

std::ostream& operator<<(std::ostream& out, const Levels& l) {
  return out << "(" << l.red << ", " << l.green << ", " << l.blue << ")";
}

Levels FromScreen(uint32_t pixel) {
  const uint32_t drop = SixteenBits() ? 3 : 0;
  return Levels{(pixel >> 16 & 0xFF) >> drop, (pixel >> 8 & 0xFF) >> drop, (pixel & 0xFF) >> drop};
}

// What a BgrLine put at (first, y) becomes, by the line surface's own packing.
std::vector<Levels> Packed(const std::vector<uint8_t>& line, int32_t first, int32_t y) {
  const int32_t count = static_cast<int32_t>(line.size() / 3);
  std::vector<Levels> levels;
  if (SixteenBits()) {
    std::vector<uint8_t> row(2 * count);
    const bool sixGreen = pixelLayout.depthMode == 16;
    (sixGreen ? PackLine16 : PackLine15)(row.data(), line.data(), count, first, y);
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t word = row[2 * i] | row[2 * i + 1] << 8;
      levels.push_back(sixGreen ? Levels{word >> 11, (word >> 5 & 63) >> 1, word & 31}
                                : Levels{word >> 10, word >> 5 & 31, word & 31});
    }
    return levels;
  }
  const int32_t bytes = BytesPerPlacedPixel(pixelLayout.depthMode);
  std::vector<uint8_t> row(static_cast<size_t>(bytes) * count);
  (bytes == 3 ? PackLine24 : PackLine32)(row.data(), line.data(), count, pixelLayout);
  // A BI_RGB pixel holds blue, green, red in its first three bytes.
  for (int32_t i = 0; i < count; ++i) {
    levels.push_back(Levels{row[bytes * i + 2], row[bytes * i + 1], row[bytes * i]});
  }
  return levels;
}

Levels PackedPixel(uint8_t red, uint8_t green, uint8_t blue, int32_t x, int32_t y) {
  return Packed({blue, green, red}, x, y)[0];
}

// The image that `id` must show without its marker, row by row.
std::vector<uint8_t> ImageLine(int id, int32_t width, int32_t height, int32_t y) {
  std::vector<uint8_t> line(3 * static_cast<size_t>(width));
  if (id == IDC_WHEEL) FillWheelLine(line.data(), width, height, y);
  if (id == IDC_VALUE_BAR) FillValueBarLine(line.data(), width, height, y);
  if (id >= IDC_RED_BAR && id <= IDC_BLUE_BAR) FillChannelBarLine(line.data(), width, id - IDC_RED_BAR);
  return line;
}

std::vector<uint32_t> ControlPixels(HWND dialog, int id) {
  const ClientSize size = SizeOf(dialog, id);
  return ReadWindowPixels(GetDlgItem(dialog, id), size.width, size.height);
}

// Pixels of columns first..end-1 of the control that differ from its image; the first few
// are reported.
int32_t WrongPixels(HWND dialog, int id, int32_t first, int32_t end) {
  const ClientSize size = SizeOf(dialog, id);
  const std::vector<uint32_t> pixels = ControlPixels(dialog, id);
  int32_t wrong = 0;
  for (int32_t y = 0; y < size.height; ++y) {
    const std::vector<Levels> expected = Packed(ImageLine(id, size.width, size.height, y), 0, y);
    for (int32_t x = first; x < end; ++x) {
      const Levels seen = FromScreen(pixels[static_cast<size_t>(y) * size.width + x]);
      if (seen == expected[x] || ++wrong > 3) continue;
      ADD_FAILURE() << "control " << id << " pixel (" << x << ", " << y << ") is " << seen
                    << ", expected " << expected[x];
    }
  }
  return wrong;
}

// A marker's line in the client pixels of its control, from (x1, y1) to (x2, y2) with the end
// excluded; horizontal or vertical, drawn toward growing x or y.
struct MarkerLine {
  int32_t x1, y1, x2, y2;
  bool Holds(int32_t x, int32_t y) const {
    if (y1 == y2) return y == y1 && x >= x1 && x < x2;
    return x == x1 && y >= y1 && y < y2;
  }
};

// Where the markers of `c` lie on control `id`, worked out here from the drawing rules: the
// crosshair by the wheel's height, the value line by the bar's height (not height - 1), the
// channel lines by the bar's width - 1.
std::vector<MarkerLine> MarkerLinesOf(int id, ClientSize size, const PickerColor& c) {
  if (id == IDC_WHEEL) {
    const int32_t r = size.height / 2;
    const double angle = (c.hue - 180) * 0.017453292519943295;
    const auto cx = static_cast<int32_t>(std::cos(angle) * c.saturation * r / 255.0 + r);
    const auto cy = static_cast<int32_t>(std::sin(angle) * c.saturation * r / 255.0 + r);
    return {{cx - 8, cy, cx + 8, cy}, {cx, cy - 8, cx, cy + 8}};
  }
  if (id == IDC_VALUE_BAR) {
    const int32_t y = size.height - c.value * size.height / 255;
    return {{0, y, size.width, y}};
  }
  const int32_t level = id == IDC_RED_BAR ? c.red : id == IDC_GREEN_BAR ? c.green : c.blue;
  const int32_t x = (size.width - 1) * level / 255;
  return {{x, 0, x, size.height}};
}

// A pixel that a marker has inverted, as read back.
Levels Inverted(const Levels& l) {
  const uint32_t top = SixteenBits() ? 31 : 255;
  return Levels{top - l.red, top - l.green, top - l.blue};
}

// Compares control `id` with its clean image and the markers of `c`: every pixel that differs
// from the image lies on one of the marker lines and is the image's pixel inverted, and every
// line shows at least a quarter of its pixels inverted (the pen is dotted; where both arms of
// the crosshair meet, the second inversion undoes the first).
void ExpectImageWithMarkers(HWND dialog, int id, const PickerColor& c, const std::string& when) {
  const ClientSize size = SizeOf(dialog, id);
  const std::vector<uint32_t> pixels = ControlPixels(dialog, id);
  const std::vector<MarkerLine> lines = MarkerLinesOf(id, size, c);
  std::vector<int32_t> inside(lines.size(), 0), inverted(lines.size(), 0);
  int32_t stray = 0;
  for (int32_t y = 0; y < size.height; ++y) {
    const std::vector<Levels> image = Packed(ImageLine(id, size.width, size.height, y), 0, y);
    for (int32_t x = 0; x < size.width; ++x) {
      const Levels seen = FromScreen(pixels[static_cast<size_t>(y) * size.width + x]);
      bool onLine = false;
      for (size_t l = 0; l < lines.size(); ++l) {
        if (!lines[l].Holds(x, y)) continue;
        onLine = true;
        ++inside[l];
        inverted[l] += seen == Inverted(image[x]);
      }
      if (seen == image[x] || (onLine && seen == Inverted(image[x])) || ++stray > 3) continue;
      ADD_FAILURE() << when << ": control " << id << " pixel (" << x << ", " << y << ") is " << seen
                    << (onLine ? ", neither the image's nor its inverse " : ", off the markers; the image's is ")
                    << image[x];
    }
  }
  EXPECT_EQ(stray, 0) << when << ": control " << id << " with the markers of " << c;
  for (size_t l = 0; l < lines.size(); ++l) {
    EXPECT_GE(4 * inverted[l], inside[l]) << when << ": control " << id << ", marker line " << l
                                          << " of " << c << ": " << inverted[l] << " of " << inside[l]
                                          << " pixels inverted";
  }
}

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void PumpUntilPainted(HWND dialog) {
  for (int round = 0; round < 200 && !PickerPainted(dialog); ++round) {
    Pump();
    Sleep(5);
  }
  Pump();
}

class PickerOnScreen : public testing::Test {
 protected:
  void SetUp() override {
    moduleHandle = GetModuleHandleA(nullptr);
    // At the screen's origin, away from the centred picker: what a grey and a black rectangle
    // static paint on this screen.
    owner = CreateTestWindow(60, 24);
    greyReference = CreateStatic(owner, SS_GRAYRECT, 0);
    blackReference = CreateStatic(owner, SS_BLACKRECT, 30);
    pickerColor = FromHsv(60, 200, 160);
    CreateLineSurface(owner);
    dialog = CreateDialogParamA(moduleHandle, PICKER_DIALOG_NAME, owner, ColorDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    PumpUntilPainted(dialog);
  }
  void TearDown() override {
    DestroyWindow(dialog);
    DestroyLineSurface();
    DestroyWindow(owner);
    Pump();
  }
  static HWND CreateStatic(HWND parent, DWORD style, int x) {
    return CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | style, x, 0, 20, 20, parent,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  void Repaint() {
    InvalidateRect(dialog, nullptr, TRUE);
    PumpUntilPainted(dialog);
  }
  // Presses, drags and releases, dispatching the dialog's messages meanwhile: the drag loop
  // runs inside the dispatch of the press.
  void DragThrough(const std::vector<POINT>& path) {
    const MouseRun run = StartDrag(path);
    ASSERT_FALSE(run.doneFile.empty());
    for (int waited = 0; waited < 10000 && !Ended(run); ++waited) {
      Pump();
      Sleep(1);
    }
    EXPECT_TRUE(Finish(run));
    for (int round = 0; round < 10; ++round) {
      Pump();
      Sleep(5);
    }
  }
  HWND owner = nullptr, greyReference = nullptr, blackReference = nullptr, dialog = nullptr;
};

TEST_F(PickerOnScreen, ImagesOnTheScreenAreTheirLinesPacked) {
  ToggleMarkers(dialog);  // takes away the markers that the paint drew
  for (int id : kImageIds) {
    const ClientSize size = SizeOf(dialog, id);
    ASSERT_GT(size.width, 1) << "control " << id;
    ASSERT_GT(size.height, 1) << "control " << id;
    EXPECT_EQ(WrongPixels(dialog, id, 0, size.width), 0) << "control " << id << " of " << size.width << " x " << size.height;
  }

  // Named pixels, from the drawing rules themselves.
  const ClientSize wheel = SizeOf(dialog, IDC_WHEEL);
  const ClientSize value = SizeOf(dialog, IDC_VALUE_BAR);
  const ClientSize bar = SizeOf(dialog, IDC_GREEN_BAR);
  const int32_t r = wheel.height / 2;
  // Just inside the rim at hue 360: saturation (r - 1) x 255 / r leaves 255 - it in green and blue.
  const auto insideRim = static_cast<uint8_t>(255 - 255 * (r - 1) / r);
  const int32_t middleColumn = (bar.width - 1) / 2;
  const auto middleLevel = static_cast<uint8_t>(255 * middleColumn / (bar.width - 1));
  const int32_t middleRow = value.height / 2;
  const auto middleGrey = static_cast<uint8_t>(255 - 255 * middleRow / (value.height - 1));
  // control, pixel, its colour
  const struct {
    const char* what;
    int id;
    int32_t x, y;
    uint8_t red, green, blue;
  } named[] = {
      {"wheel centre", IDC_WHEEL, r, r, 255, 255, 255},
      {"wheel rim, on the circle", IDC_WHEEL, 0, r, 180, 180, 180},
      {"wheel just inside the rim, hue 360", IDC_WHEEL, 1, r, 255, insideRim, insideRim},
      {"wheel corner, outside the disc", IDC_WHEEL, wheel.width - 1, 0, 180, 180, 180},
      {"green bar first column", IDC_GREEN_BAR, 0, bar.height / 2, 0, 0, 0},
      {"green bar middle column", IDC_GREEN_BAR, middleColumn, 0, 0, middleLevel, 0},
      {"green bar last column", IDC_GREEN_BAR, bar.width - 1, bar.height - 1, 0, 255, 0},
      {"value bar top row", IDC_VALUE_BAR, 0, 0, 255, 255, 255},
      {"value bar middle row", IDC_VALUE_BAR, value.width - 1, middleRow, middleGrey, middleGrey, middleGrey},
      {"value bar bottom row", IDC_VALUE_BAR, value.width / 2, value.height - 1, 0, 0, 0},
  };
  for (const auto& n : named) {
    const ClientSize size = SizeOf(dialog, n.id);
    const std::vector<uint32_t> pixels = ControlPixels(dialog, n.id);
    EXPECT_EQ(FromScreen(pixels[static_cast<size_t>(n.y) * size.width + n.x]),
              PackedPixel(n.red, n.green, n.blue, n.x, n.y))
        << n.what;
  }
}

TEST_F(PickerOnScreen, ImagesWiderThanTheSurfaceOrTheBarsBufferAreDrawnWhole) {
  // The dialog across the screen, each image control alone in it in turn, placed so that what
  // matters is on the screen: past the surface's 640 pixels, and the bars' seam at 3333.
  MoveWindow(dialog, 0, 100, 1024, 200, FALSE);
  RECT client{};
  GetClientRect(dialog, &client);
  // control, its left edge in the dialog, its width
  const struct {
    int id;
    int32_t left, width;
  } cases[] = {
      {IDC_WHEEL, 0, 1000},
      {IDC_VALUE_BAR, 10, 900},
      {IDC_RED_BAR, 0, 3400},
      {IDC_BLUE_BAR, -3000, 3400},
  };
  for (const auto& c : cases) {
    HWND control = GetDlgItem(dialog, c.id);
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      ShowWindow(child, child == control ? SW_SHOW : SW_HIDE);
    }
    const int32_t height = SizeOf(dialog, c.id).height;
    MoveWindow(control, c.left, 0, c.width, height, FALSE);
    Repaint();
    ToggleMarkers(dialog);
    const int32_t first = std::max(0, -c.left);
    const int32_t end = std::min<int32_t>(c.width, client.right - c.left);
    ASSERT_LT(first, end) << "control " << c.id;
    EXPECT_EQ(WrongPixels(dialog, c.id, first, end), 0) << "control " << c.id << ", columns " << first << " to " << end - 1;
  }
}

TEST_F(PickerOnScreen, MarkersToggledTwiceLeaveEveryPixelAsItWas) {
  std::vector<std::vector<uint32_t>> before, marked, after;
  for (int id : kImageIds) before.push_back(ControlPixels(dialog, id));
  ToggleMarkers(dialog);
  for (int id : kImageIds) marked.push_back(ControlPixels(dialog, id));
  ToggleMarkers(dialog);
  for (int id : kImageIds) after.push_back(ControlPixels(dialog, id));
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_NE(marked[i], before[i]) << "control " << kImageIds[i] << ": no marker drawn";
    EXPECT_EQ(after[i], before[i]) << "control " << kImageIds[i];
  }
}

TEST_F(PickerOnScreen, ADepthThatIsNotDrawnLeavesTheControlsTheirOwnRectangles) {
  const PixelLayout probed = pixelLayout;
  pixelLayout.depthMode = 8;
  Repaint();
  ToggleMarkers(dialog);
  const uint32_t grey = ReadWindowPixels(greyReference, 20, 20)[0];
  const uint32_t black = ReadWindowPixels(blackReference, 20, 20)[0];
  ASSERT_NE(grey, black);
  for (int id : kImageIds) {
    const uint32_t own = id == IDC_WHEEL || id == IDC_VALUE_BAR ? grey : black;
    const std::vector<uint32_t> pixels = ControlPixels(dialog, id);
    EXPECT_EQ(pixels, std::vector<uint32_t>(pixels.size(), own)) << "control " << id;
  }
  pixelLayout = probed;
}

// Each drag moves every marker that its colour change moves; the old markers must be gone and
// the new ones drawn once, by the drawing rules' own geometry. Toggling them once more through
// the picker's own toggle must then leave the clean images.
TEST_F(PickerOnScreen, AfterEachDragTheImagesShowTheNewColoursMarkersOnly) {
  const ClientSize wheel = SizeOf(dialog, IDC_WHEEL);
  const ClientSize valueBar = SizeOf(dialog, IDC_VALUE_BAR);
  const ClientSize bar = SizeOf(dialog, IDC_RED_BAR);
  // The crosshair goes by the wheel's height: on a square wheel the width would do as well.
  ASSERT_GE(std::abs(wheel.width - wheel.height), 6) << "wheel " << wheel.width << " x " << wheel.height;
  const int32_t r = wheel.height / 2;
  // the control, where the drag ends in its client pixels
  const struct {
    int id;
    int32_t x, y;
  } drags[] = {
      {IDC_WHEEL, r + r / 2, r + r / 3},
      {IDC_VALUE_BAR, valueBar.width / 2, valueBar.height / 4},
      {IDC_RED_BAR, bar.width / 5, bar.height / 2},
      {IDC_GREEN_BAR, 4 * bar.width / 5, bar.height / 2},
      {IDC_BLUE_BAR, bar.width / 2, bar.height / 2},
      {IDC_WHEEL, r / 2, r - r / 4},
  };
  for (const auto& drag : drags) {
    const PickerColor before = pickerColor;
    DragThrough({MiddleOf(dialog, drag.id), InControl(dialog, drag.id, drag.x, drag.y)});
    const std::string when = "after a drag on control " + std::to_string(drag.id);
    ASSERT_FALSE(pickerColor == before) << when << ": the drag changed nothing";
    for (int id : kImageIds) ExpectImageWithMarkers(dialog, id, pickerColor, when);
    ToggleMarkers(dialog);
    for (int id : kImageIds) {
      const ClientSize size = SizeOf(dialog, id);
      EXPECT_EQ(WrongPixels(dialog, id, 0, size.width), 0) << when << ", markers toggled: control " << id;
    }
    ToggleMarkers(dialog);
  }
}

TEST_F(PickerOnScreen, SwatchShowsTheColourAfterEachDrag) {
  pickerColor = FromRgb(10, 200, 40);
  Repaint();
  const ClientSize blueBar = SizeOf(dialog, IDC_BLUE_BAR);
  const ClientSize valueBar = SizeOf(dialog, IDC_VALUE_BAR);
  // where the drag goes, the colour it leaves
  const struct {
    const char* what;
    POINT from, to;
    COLORREF colour;
  } drags[] = {
      {"blue bar beyond its end", MiddleOf(dialog, IDC_BLUE_BAR),
       InControl(dialog, IDC_BLUE_BAR, blueBar.width + 20, 1), RGB(10, 200, 255)},
      {"value bar below its bottom", MiddleOf(dialog, IDC_VALUE_BAR),
       InControl(dialog, IDC_VALUE_BAR, 1, valueBar.height + 20), RGB(0, 0, 0)},
      {"wheel centre", MiddleOf(dialog, IDC_WHEEL),
       InControl(dialog, IDC_WHEEL, SizeOf(dialog, IDC_WHEEL).height / 2, SizeOf(dialog, IDC_WHEEL).height / 2),
       RGB(255, 255, 255)},
  };
  // A 16-bit screen keeps the top 5 bits of every channel exactly.
  const uint32_t mask = SixteenBits() ? 0xF8F8F8 : 0xFFFFFF;
  for (const auto& drag : drags) {
    DragThrough({drag.from, drag.to});
    const uint32_t expected = uint32_t{GetRValue(drag.colour)} << 16 | uint32_t{GetGValue(drag.colour)} << 8 | GetBValue(drag.colour);
    // Right after the drag, and after a whole repaint, which must fill it after its own grey.
    for (bool repainted : {false, true}) {
      if (repainted) Repaint();
      int32_t other = 0;
      for (uint32_t pixel : ControlPixels(dialog, IDC_PICKER_SWATCH)) other += (pixel & mask) != (expected & mask);
      EXPECT_EQ(other, 0) << drag.what << (repainted ? ", repainted" : "") << ": swatch pixels of another colour";
    }
  }
}

}  // namespace
