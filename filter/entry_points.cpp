// The DLL's boundary with the host: the start-up routine and the exported entry points.
#include "filter/filter.h"

#include <type_traits>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
  moduleHandle = instance;
  return TRUE;
}

extern "C" int32_t FilterGetTitle(void*, uint8_t* title, int32_t* first, int32_t* second) {
  // "枠線" in code page 932, whatever the system's code page.
  static const uint8_t kTitle[] = {0x98, 0x67, 0x90, 0xFC, 0x00};
  if (title != nullptr) CopyMemory(title, kTitle, sizeof kTitle);
  if (first != nullptr) *first = 1;
  if (second != nullptr) *second = 10;
  return 1;
}

extern "C" int32_t FilterProc(void*, const FilterImage* image, SpanWriter const* writer, void*,
                              const char* dataFolder) {
  LoadSettings(dataFolder);
  return PaintBorder(image, writer);
}

// The exports are the signatures hosts call through.
static_assert(std::is_same_v<decltype(&FilterGetTitle), FilterGetTitleFn>);
static_assert(std::is_same_v<decltype(&FilterProc), FilterProcFn>);
