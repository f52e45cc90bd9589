// The commands that read and write the settings file, or open the plug-in's dialog; each
// returns the program's exit code.
#pragma once
#include "host/win32/paths.h"
#include "host/win32/plugin.h"
#include "host/cli/settings_command.h"

int ShowSettings(const DataFolder& folder);
int SetSettings(const DataFolder& folder, const SettingsChanges& changes);
int ResetSettings(const DataFolder& folder);
int ShowOptions(const Plugin& plugin, const std::wstring& pluginPath, const DataFolder& folder);
