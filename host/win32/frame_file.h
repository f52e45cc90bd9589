// Frames one image file on Windows: the portable framing (FrameImage) over the input's file and an
// output written under a temporary name and moved into place.
// Safe to call from several threads at once; the calls into the plug-in are serialised inside.
#pragma once
#include <cstdint>
#include <string>

#include "host/framing/filter_run.h"
#include "host/framing/frame_result.h"

// Three quarters of the machine's memory: the limit when the user set none (0 where unknown).
uint64_t DefaultMemoryLimit();

FrameResult FrameFile(const FilterRun& filter, const std::wstring& in, const std::wstring& out,
                      const FrameOptions& options);
