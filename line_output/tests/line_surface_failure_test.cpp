// CreateLineSurface when the DIB section cannot be made or selected: the message, the surface
// without pixel memory that the picker still opens with, lines that leave it alone, and a clean
// release. The test stands in for CreateDIBSection, SelectObject and MessageBoxA at link time:
// mingw calls an imported function through its __imp_ pointer, and a definition here is taken
// before the import library's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_output/line_surface.h"
#include "line_output/tests/screen_window.h"

namespace {

struct MessageBoxCall {
  HWND owner;
  std::string text, caption;
  UINT type;
};

std::vector<MessageBoxCall> messageBoxes;
bool failDibSections = false;
bool failSelectingDibSections = false;
HBITMAP lastDibSection = nullptr;

using CreateDibSectionFn = HBITMAP(WINAPI*)(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD);

HBITMAP WINAPI CreateDibSectionStandIn(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                       HANDLE section, DWORD offset) {
  if (failDibSections) return nullptr;
  static const auto real = reinterpret_cast<CreateDibSectionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("gdi32.dll"), "CreateDIBSection")));
  lastDibSection = real(dc, info, usage, bits, section, offset);
  return lastDibSection;
}

HGDIOBJ WINAPI SelectObjectStandIn(HDC dc, HGDIOBJ object) {
  if (failSelectingDibSections && object != nullptr && object == lastDibSection) return nullptr;
  static const auto real = reinterpret_cast<HGDIOBJ(WINAPI*)(HDC, HGDIOBJ)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("gdi32.dll"), "SelectObject")));
  return real(dc, object);
}

int WINAPI MessageBoxStandIn(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  messageBoxes.push_back(MessageBoxCall{owner, text, caption, type});
  return IDOK;
}

}  // namespace

extern "C" {
void* createDibSectionImport __asm__("__imp_CreateDIBSection") = reinterpret_cast<void*>(CreateDibSectionStandIn);
void* messageBoxImport __asm__("__imp_MessageBoxA") = reinterpret_cast<void*>(MessageBoxStandIn);
void* selectObjectImport __asm__("__imp_SelectObject") = reinterpret_cast<void*>(SelectObjectStandIn);
}

namespace {

constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 8;

TEST(LineSurfaceWithoutPixels, CreationReportsGoesOnAndDrawsNothing) {
  HWND window = CreateTestWindow(kWidth, kHeight);
  ASSERT_NE(window, nullptr);
  FillWindow(window, RGB(0x48, 0x90, 0x28));
  HDC dc = GetDC(window);
  const int32_t screenBits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  const std::vector<uint32_t> before = ReadWindowPixels(window, kWidth, kHeight);
  DeleteDC(CreateCompatibleDC(nullptr));  // Wine's first DC allocates lasting objects
  const int32_t objectsBefore = CountGdiObjects();

  pixelLayout = PixelLayout{0, 1, 2, 0};
  failDibSections = true;
  EXPECT_EQ(CreateLineSurface(window), 1);
  failDibSections = false;

  ASSERT_EQ(messageBoxes.size(), 1u);
  EXPECT_EQ(messageBoxes[0].owner, window);
  EXPECT_EQ(messageBoxes[0].text, "ERROR1");
  EXPECT_EQ(messageBoxes[0].caption, "error");
  EXPECT_EQ(messageBoxes[0].type, static_cast<UINT>(MB_OK));
  EXPECT_NE(lineSurface.memoryDc, nullptr);
  EXPECT_EQ(lineSurface.dibSection, nullptr);
  EXPECT_EQ(lineSurface.pixelBits, nullptr);
  EXPECT_EQ(lineSurface.previousBitmap, nullptr);
  // The depth is set; with no memory to probe, 16 stays 16 and the indices keep their values.
  EXPECT_EQ(pixelLayout.depthMode, screenBits);
  EXPECT_EQ(pixelLayout.redIndex, 1);
  EXPECT_EQ(pixelLayout.greenIndex, 2);
  EXPECT_EQ(pixelLayout.blueIndex, 0);

  const std::vector<uint8_t> line(3 * 100, 0xFF);
  for (int32_t depthMode : {15, 16, 24, 32}) {
    pixelLayout.depthMode = depthMode;
    PutScanLine(dc, 2, 0, 99, line.data());
    EXPECT_EQ(ReadWindowPixels(window, kWidth, kHeight), before) << "depth " << depthMode;
  }
  ReleaseDC(window, dc);

  DestroyLineSurface();
  EXPECT_EQ(lineSurface.memoryDc, nullptr);
  EXPECT_EQ(CountGdiObjects(), objectsBefore);
  EXPECT_EQ(messageBoxes.size(), 1u);
  DestroyWindow(window);
}

// A section that cannot be selected would never be selected back and deleted: it is deleted at
// once, and the surface goes on as one without pixel memory.
TEST(LineSurfaceWithoutPixels, ASectionThatCannotBeSelectedIsDeleted) {
  HWND window = CreateTestWindow(kWidth, kHeight);
  ASSERT_NE(window, nullptr);
  FillWindow(window, RGB(0x30, 0x60, 0xC0));
  const std::vector<uint32_t> before = ReadWindowPixels(window, kWidth, kHeight);
  DeleteDC(CreateCompatibleDC(nullptr));
  const int32_t objectsBefore = CountGdiObjects();
  messageBoxes.clear();

  failSelectingDibSections = true;
  EXPECT_EQ(CreateLineSurface(window), 1);
  failSelectingDibSections = false;
  ASSERT_NE(lastDibSection, nullptr) << "the section was made";
  EXPECT_EQ(GetObjectType(lastDibSection), 0u) << "and deleted";
  EXPECT_EQ(lineSurface.dibSection, nullptr);
  EXPECT_EQ(lineSurface.pixelBits, nullptr);
  EXPECT_EQ(lineSurface.previousBitmap, nullptr);
  EXPECT_NE(lineSurface.memoryDc, nullptr);
  EXPECT_TRUE(messageBoxes.empty()) << "the message is for a section that cannot be made";

  HDC dc = GetDC(window);
  const std::vector<uint8_t> line(3 * 100, 0xFF);
  PutScanLine(dc, 2, 0, 99, line.data());
  ReleaseDC(window, dc);
  EXPECT_EQ(ReadWindowPixels(window, kWidth, kHeight), before);

  DestroyLineSurface();
  EXPECT_EQ(lineSurface.memoryDc, nullptr);
  EXPECT_EQ(CountGdiObjects(), objectsBefore);
  DestroyWindow(window);
}

}  // namespace
