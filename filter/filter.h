// The filter core's Win32 side: the module handle, the settings file, the painter.
#pragma once
#include <windows.h>

#include "filter/border_runs.h"
#include "filter/border_settings.h"
#include "filter/plugin_interface.h"

extern HINSTANCE moduleHandle;

int LoadSettings(const char* dataFolder);
int SaveSettings(const char* dataFolder);
int PaintBorder(const FilterImage* image, SpanWriter const* writer);
