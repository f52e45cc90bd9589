// Framing files: one IN to one OUT, or many into a folder on several threads at once.
#pragma once
#include <string>
#include <vector>

#include "host/frame_file.h"
#include "host/paths.h"

// `jobs` files at a time (0: one a processor). Each file's lines are printed whole and in the
// inputs' order, whichever thread finishes first; the exit code is 1 when any file failed.
int FrameIntoFolder(const FilterRun& filter, const std::vector<InputItem>& inputs,
                    const std::wstring& folder, const FrameOptions& options, int jobs, bool quiet);
