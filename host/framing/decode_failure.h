// What a reader's result stands for as the frame's status: the one mapping from DecodeStatus.
// Portable.
#pragma once
#include <string>

#include "host/framing/frame_result.h"
#include "host/image/decode_status.h"
#include "host/image/limits.h"

// Why a file was not framed: a FrameStatus with its detail, or the message id that stands for it.
struct Failure {
  FrameStatus status = FrameStatus::Framed;
  std::wstring detail;
  HostReason reason = HostReason::None;
};

// A reader's words are ASCII.
std::wstring Widen(const std::string& text);

// Detail names an unsupported form or feature and, where the reader knows it, the damage; a
// limit passed is named by the limit in MiB.
Failure DecodeFailure(const DecodeResult& result, const ImageLimits& limits);
