// Scoped Win32 graphics resources: each is given back in the function that took it. Copying is
// deleted, as a copy would give the same resource back twice.
#pragma once
#include <windows.h>

// A window's device context from GetDC.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// A pen, brush or region that the scope created; it must no longer be selected when it goes.
template <typename Handle>
class OwnedGdiObject {
 public:
  explicit OwnedGdiObject(Handle object) : object_(object) {}
  ~OwnedGdiObject() {
    if (object_ != nullptr) DeleteObject(object_);
  }
  OwnedGdiObject(const OwnedGdiObject&) = delete;
  OwnedGdiObject& operator=(const OwnedGdiObject&) = delete;
  Handle get() const { return object_; }

 private:
  Handle object_;
};

// An object selected into a device context; the one it replaced goes back in.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~SelectedObject() {
    if (previous_ != nullptr) SelectObject(dc_, previous_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// A window's device context clipped to a rectangle of its client area. SelectClipRgn copies the
// region, so the DC goes back without a clip first, is released, and then the region deleted.
class ClippedWindowDc {
 public:
  ClippedWindowDc(HWND window, int width, int height)
      : region_(CreateRectRgn(0, 0, width, height)), dc_(window) {
    SelectClipRgn(dc_.get(), region_.get());
  }
  ~ClippedWindowDc() { SelectClipRgn(dc_.get(), nullptr); }
  ClippedWindowDc(const ClippedWindowDc&) = delete;
  ClippedWindowDc& operator=(const ClippedWindowDc&) = delete;
  HDC get() const { return dc_.get(); }

 private:
  OwnedGdiObject<HRGN> region_;
  WindowDc dc_;
};
