// The colour picker's full repaint (what its WM_PAINT draws), at the template's size and with
// every control four times as wide and as high, against the floor of one BitBlt per line of the
// same images from the line surface; with the processor's widest vector instructions and with
// the SSE2 baseline. Runs under Wine on the screen it is given.
//   picker_repaint_bench [REPAINTS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "color_picker/pick_color.h"
#include "color_picker/picker_images.h"
#include "color_picker/picker_paint.h"
#include "filter/filter.h"
#include "line_output/line_surface.h"
#include "line_output/vector_set.h"
#include "resources/control_ids.h"

namespace {

constexpr int kImageIds[] = {IDC_WHEEL, IDC_VALUE_BAR, IDC_RED_BAR, IDC_GREEN_BAR, IDC_BLUE_BAR};

SIZE ClientSize(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return SIZE{r.right, r.bottom};
}

// Each control and the dialog `factor` times as wide and as high, in place.
void Scale(HWND dialog, int factor) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
    MoveWindow(child, r.left * factor, r.top * factor, (r.right - r.left) * factor,
               (r.bottom - r.top) * factor, FALSE);
  }
  RECT r{};
  GetWindowRect(dialog, &r);
  const SIZE client = ClientSize(dialog);
  const int frameX = (r.right - r.left) - client.cx, frameY = (r.bottom - r.top) - client.cy;
  MoveWindow(dialog, 0, 0, client.cx * factor + frameX, client.cy * factor + frameY, TRUE);
}

// Waits until the X server has drawn everything sent so far: reading a pixel back is a round trip.
void Settle(HWND dialog) {
  GdiFlush();
  HWND wheel = GetDlgItem(dialog, IDC_WHEEL);
  HDC dc = GetDC(wheel);
  GetPixel(dc, 0, 0);
  ReleaseDC(wheel, dc);
}

void FullRepaint(HWND dialog) { PaintPicker(dialog); }

// The repaint's parts, to show where its time goes.
// Each control paints its own static face first, which the repaint waits for and then covers.
void ControlsOwnPainting(HWND dialog) {
  for (int id : {IDC_WHEEL, IDC_VALUE_BAR, IDC_RED_BAR, IDC_GREEN_BAR, IDC_BLUE_BAR,
                 IDC_PICKER_SWATCH}) {
    HWND control = GetDlgItem(dialog, id);
    InvalidateRect(control, nullptr, FALSE);
    UpdateWindow(control);
  }
}
void ChannelBars(HWND dialog) {
  for (int32_t channel = 0; channel < 3; ++channel) PaintChannelBar(dialog, channel);
}
// The wheel's lines computed and thrown away: its share that no drawing is in.
void WheelLinesOnly(HWND dialog) {
  const SIZE size = ClientSize(GetDlgItem(dialog, IDC_WHEEL));
  std::vector<uint8_t> line(3 * static_cast<size_t>(size.cx));
  for (int32_t y = 0; y < size.cy; ++y) FillWheelLine(line.data(), size.cx, size.cy, y);
  volatile uint8_t sink = line.empty() ? 0 : line[0];
  (void)sink;
}
void MarkersTwice(HWND dialog) {
  ToggleMarkers(dialog);
  ToggleMarkers(dialog);
}
struct Part {
  const char* name;
  void (*paint)(HWND);
};
constexpr Part kParts[] = {{"controls' own painting", ControlsOwnPainting},
                           {"wheel", PaintWheel},
                           {"  its lines computed only", WheelLinesOnly},
                           {"value bar", PaintValueBar},
                           {"channel bars", ChannelBars},
                           {"markers (toggled twice)", MarkersTwice},
                           {"swatch", PaintPickerSwatch}};

// The same rows of the same images, each one BitBlt of whatever the surface's row 0 holds.
void BlitFloor(HWND dialog) {
  for (int id : kImageIds) {
    HWND control = GetDlgItem(dialog, id);
    const SIZE size = ClientSize(control);
    HDC dc = GetDC(control);
    for (int y = 0; y < size.cy; ++y) {
      BitBlt(dc, 0, y, size.cx, 1, lineSurface.memoryDc, 0, 0, SRCCOPY);
    }
    ReleaseDC(control, dc);
  }
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Time(HWND dialog, void (*paint)(HWND)) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  paint(dialog);
  Settle(dialog);
  QueryPerformanceCounter(&end);
  return Seconds(start, end);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// False when the sizes do not fit the surface's one-BitBlt-a-line floor.
bool Measure(int factor, int repaints) {
  CreateLineSurface(nullptr);
  HWND dialog = CreateDialogParamA(moduleHandle, PICKER_DIALOG_NAME, nullptr, ColorDialogProc, 0);
  if (dialog == nullptr) {
    std::fprintf(stderr, "picker_repaint_bench: the picker dialog could not be made\n");
    return false;
  }
  if (factor != 1) Scale(dialog, factor);
  ShowWindow(dialog, SW_SHOW);
  UpdateWindow(dialog);
  PumpMessages();

  int64_t pixels = 0;
  int widest = 0;
  for (int id : kImageIds) {
    const SIZE size = ClientSize(GetDlgItem(dialog, id));
    pixels += int64_t{size.cx} * size.cy;
    widest = std::max<int>(widest, size.cx);
  }
  const SIZE wheel = ClientSize(GetDlgItem(dialog, IDC_WHEEL));
  bool ok = widest <= kLineSurfaceWidth;
  if (ok) {
    std::vector<double> repaint, floor;
    std::vector<std::vector<double>> parts(std::size(kParts));
    Time(dialog, FullRepaint);
    Time(dialog, BlitFloor);
    // Alternating, so that all meet the same state of a busy machine.
    for (int i = 0; i < repaints; ++i) {
      repaint.push_back(Time(dialog, FullRepaint));
      floor.push_back(Time(dialog, BlitFloor));
      for (size_t k = 0; k < std::size(kParts); ++k) {
        parts[k].push_back(Time(dialog, kParts[k].paint));
      }
      PumpMessages();
    }
    const double r = Median(repaint), f = Median(floor), n = static_cast<double>(pixels);
    std::printf("%-9s wheel %4ld x %-4ld image pixels %7lld  repaint %8.3f ms  floor %8.3f ms"
                "  ratio %6.2f  (%.1f ns/px against %.1f)\n",
                factor == 1 ? "template" : "4x", static_cast<long>(wheel.cx),
                static_cast<long>(wheel.cy), static_cast<long long>(pixels), r * 1e3, f * 1e3,
                r / f, r * 1e9 / n, f * 1e9 / n);
    for (size_t k = 0; k < std::size(kParts); ++k) {
      std::printf("            %-24s %8.3f ms\n", kParts[k].name, Median(parts[k]) * 1e3);
    }
  } else {
    std::fprintf(stderr, "picker_repaint_bench: a control %d pixels wide exceeds the surface\n",
                 widest);
  }
  DestroyWindow(dialog);
  DestroyLineSurface();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  moduleHandle = GetModuleHandleA(nullptr);  // the templates are linked into this program
  const int repaints = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  HDC screen = GetDC(nullptr);
  std::printf("picker full repaint, median of %d, screen depth %d bits\n", repaints,
              GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES));
  ReleaseDC(nullptr, screen);
  // The processor's widest instructions, as the DLL chooses them, then the SSE2 baseline.
  std::vector<VectorSet> sets = {ActiveVectorSet()};
  if (sets[0] != VectorSet::kSse2) sets.push_back(VectorSet::kSse2);
  bool ok = true;
  for (VectorSet set : sets) {
    LimitVectorSet(set);
    std::printf("with %s\n", set == VectorSet::kAvx2 ? "AVX2" : "SSE2");
    ok = ok && Measure(1, repaints) && Measure(4, repaints);
  }
  return ok ? 0 : 1;
}
