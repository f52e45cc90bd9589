// The filter core's Win32 side: the module handle, the settings file, the painter.
#pragma once
#include <windows.h>

#include "filter/border_runs.h"
#include "filter/border_settings.h"

// The host's image record; only its first two fields are ever read.
struct FilterImage {
  int32_t width;
  int32_t height;
};

extern HINSTANCE moduleHandle;

int LoadSettings(const char* dataFolder);
int SaveSettings(const char* dataFolder);
int PaintBorder(const FilterImage* image, SpanWriter const* writer);
