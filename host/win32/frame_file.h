// Frames one image file: decodes every page, runs the filter over each, encodes the result to the
// output path. What the file holds beyond the framed pixels is kept, or the file is refused.
// Safe to call from several threads at once; the calls into the plug-in are serialised inside.
#pragma once
#include <cstdint>
#include <string>

#include "host/framing/frame_result.h"

// Runs the plug-in over an image of this size, the writer's address at *writerLocation; returns
// what the plug-in returned.
using RunFilterFn = int32_t (*)(void* context, int32_t width, int32_t height, void* writerLocation);
struct FilterRun {
  RunFilterFn run = nullptr;
  void* context = nullptr;
};

// Three quarters of the machine's memory: the limit when the user set none (0 where unknown).
uint64_t DefaultMemoryLimit();

FrameResult FrameFile(const FilterRun& filter, const std::wstring& in, const std::wstring& out,
                      const FrameOptions& options);
