// Framing files: one IN to one OUT, or many into folders on several threads at once, with a
// progress line on a console.
#pragma once
#include <string>
#include <vector>

#include "host/win32/frame_file.h"
#include "host/win32/paths.h"

// An input and the folder its result goes into, under the input's own file name; its lines show
// its paths from `shownFrom` (a dropped file's folder), or as they are where that is empty.
struct BatchItem {
  InputItem input;
  std::wstring outFolder;
  std::wstring shownFrom;
};

// The exit code of a run stopped by Ctrl+C, Ctrl+Break or its console closing (options.stop):
// the files being written were abandoned, their outputs left as they were.
constexpr int kStoppedExitCode = 3;

// `jobs` files at a time (0: one a processor). Each file's lines are printed whole and in the
// items' order, whichever thread finishes first. An input marked to be skipped is skipped with a
// line, and a pattern that matched nothing is said in one; an output whose name names no format
// takes its input's; output folders are
// made where missing. The exit code is 1 when a file failed or a pattern matched nothing; once a
// stop is asked for, no file is begun and the run ends with one line and kStoppedExitCode.
// `quiet`: no line for a file framed or skipped, and no progress line.
int FrameBatch(const FilterRun& filter, const std::vector<BatchItem>& items, const FrameOptions& options,
               int jobs, bool quiet);

// One file, with the progress line on a console unless `quiet`; cleared before it returns.
FrameResult FrameWithProgress(const FilterRun& filter, const std::wstring& in, const std::wstring& out,
                              const FrameOptions& options, bool quiet);
