// What FrameFile's result says to the user: why a file failed, what a written file lost, and
// how a batch ended.
#pragma once
#include <string>
#include <vector>

#include "host/framing/frame_result.h"

// The message of a result that is not Framed; `in` and `out` as they are shown. A refusal names
// the output's format and lists every loss once.
std::wstring FrameFailureText(const FrameResult& result, const std::wstring& in, const std::wstring& out);

// A loss in the user's words, as an item of a list ("transparency", "background colour (bKGD)").
std::wstring LossText(const LossItem& loss, uint32_t pages);

// A kind of metadata as FrameFile names it ("ICC profile", "bKGD chunk"), in the user's words,
// with the technical name in brackets where it helps.
std::wstring MetadataName(const std::wstring& name);

// A feature of a file's pixels as FrameFile names it for UnsupportedFeature ("64-bit
// floating-point samples", "2 extra samples", "colour model ICCLab"), in the user's words.
std::wstring FeatureName(const std::wstring& feature);

// What is damaged, as a reader names it for DamagedImage ("the chain of pages loops back to page
// 2"), in the user's words; words the host does not know (libtiff's own) as they are.
std::wstring DamageName(const std::wstring& damage);

// The one line of a file written without a frame, as the frame fell wholly outside its image;
// empty when it did not.
std::wstring FrameOutsideWarning(const FrameResult& result, const std::wstring& out);

// One warning line for each loss let go, after one for data read past damage.
std::vector<std::wstring> LossWarnings(const FrameResult& result, const std::wstring& out);

// How a batch's files ended.
struct BatchCounts {
  size_t framed = 0;
  size_t unframed = 0;  // written without a frame, which fell wholly outside the image
  size_t failed = 0;
  size_t skipped = 0;   // no image, passed over
  size_t replaced = 0;  // of those written, the ones whose output was there before
};

// The batch's last line: framed of those written and failed together, each other kind apart.
std::wstring BatchSummary(const BatchCounts& counts);
