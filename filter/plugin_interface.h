// The plug-in's binary interface as the paint program sees it: the image record, the span
// writer the host supplies, and the three exports' signatures. One declaration for the DLL, the
// host stand-in and the tests.
#pragma once
#include <windows.h>

#include <cstdint>

#include "filter/border_runs.h"

// The host's image record; only its first two fields are ever read.
struct FilterImage {
  int32_t width;
  int32_t height;
};

// Ordinal 1: the title in code page 932 and two integers shown with it.
using FilterGetTitleFn = int32_t (*)(void*, uint8_t* title, int32_t* first, int32_t* second);
// Ordinal 2: paints the frame through the writer whose address is at `writer`.
using FilterProcFn = int32_t (*)(void*, const FilterImage* image, SpanWriter const* writer, void*,
                                 const char* dataFolder);
// Ordinal 3: the settings dialog over `owner`.
using FilterOptionFn = int32_t (*)(HWND owner, const char* dataFolder);
