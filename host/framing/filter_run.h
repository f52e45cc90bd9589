// The plug-in as framing calls it: the program loads it, framing hands it a picture's size and
// the span writer that takes its frame. Portable.
#pragma once
#include <cstdint>

// Runs the plug-in over an image of this size, the writer's address at *writerLocation; returns
// what the plug-in returned.
using RunFilterFn = int32_t (*)(void* context, int32_t width, int32_t height, void* writerLocation);
struct FilterRun {
  RunFilterFn run = nullptr;
  void* context = nullptr;
};
