// Loading the plug-in as the paint program does, and the calls wakusen-host makes into it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "filter/plugin_interface.h"

struct Plugin {
  HMODULE module = nullptr;
  FilterGetTitleFn getTitle = nullptr;
  FilterProcFn proc = nullptr;
};

// wakusen.dll beside the program, unless one is named.
std::wstring PluginPath(const std::wstring& given);

// False with a message that tells a missing file from one that is not this kind of plug-in.
bool LoadPlugin(const std::wstring& path, Plugin* plugin, std::wstring* error);

// The export at the ordinal, when its name is the one this plug-in exports there.
FARPROC ExportAt(HMODULE module, WORD ordinal, const char* name);

// "MAJOR.MINOR.PATCH" from a file's version resource; empty when it has none.
std::wstring FileVersionText(const std::wstring& path);

std::wstring ProgramPath();

int ShowTitle(const Plugin& plugin);

// The filter over an image of this size; for FrameFile. A batch frames files on several threads,
// and the plug-in is called as the paint program calls it, one call at a time.
struct PluginRun {
  const Plugin* plugin;
  const std::string* dataFolder;
  std::mutex oneCall;
};
int32_t RunPlugin(void* context, int32_t width, int32_t height, void* writerLocation);
