// Framing one file: the input read, what its pages and metadata become in the output's format
// planned (what would be lost is refused unless allowed, before the plug-in runs), the filter over
// each page, the output written. Portable: the files and the plug-in are the caller's.
// Safe to call from several threads at once; the calls into the plug-in are serialised inside.
#pragma once
#include "host/formats/input_image.h"
#include "host/framing/file_access.h"
#include "host/framing/filter_run.h"
#include "host/framing/frame_result.h"

// outFormat: as the output's name says, Unknown where it names none. The options' limits and
// codec threads are given (none left 0).
FrameResult FrameImage(const FilterRun& filter, const FileAccess& files, ImageFormat outFormat,
                       const FrameOptions& options);
