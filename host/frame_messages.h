// What FrameFile's result says to the user: why a file failed, and what a written file lost.
#pragma once
#include <string>

#include "host/frame_file.h"

// The message of a result that is not Framed; `in` and `out` as they are shown.
std::wstring FrameFailureText(const FrameResult& result, const std::wstring& in, const std::wstring& out);

std::wstring LossText(const LossItem& loss, uint32_t pages);

// A kind of metadata as FrameFile names it ("ICC profile", "zTXt chunk"), in the user's words.
std::wstring MetadataName(const std::wstring& name);

// The warnings of a framed file, one line each: every loss let go, a frame outside the image.
std::vector<std::wstring> FrameWarnings(const FrameResult& result, const std::wstring& out);
