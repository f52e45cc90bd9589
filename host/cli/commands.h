// The commands that read and write the settings file, or open the plug-in's dialog; each
// returns the program's exit code.
#pragma once
#include "host/win32/paths.h"
#include "host/win32/plugin.h"
#include "host/cli/settings_command.h"

int ShowSettings(const DataFolder& folder);
int SetSettings(const DataFolder& folder, const SettingsChanges& changes);
int ResetSettings(const DataFolder& folder);
// The one line that says which colour, insets and thickness a drop or batch frames with, and
// from which file; false when the file is there but cannot be read.
bool SettingsInUseLine(const DataFolder& folder, std::wstring* line, std::wstring* error);
int ShowOptions(const Plugin& plugin, const std::wstring& pluginPath, const DataFolder& folder);
