// Every reader status as the one frame status it stands for, with the words it carries.
#include <gtest/gtest.h>

#include <string>

#include "host/framing/decode_failure.h"

namespace {

// Runs a table of reader results through DecodeFailure and compares the frame status and the
// wide-character detail that come out. Each row is built by the helper below, which sets the
// status and detail through ResultOf and the feature afterwards.
DecodeResult Result(DecodeStatus status, std::string detail = "", std::string feature = "") {
  DecodeResult result = ResultOf(status, std::move(detail));
  result.feature = std::move(feature);
  return result;
}

TEST(DecodeFailure, EachReaderStatusIsOneFrameStatusWithItsDetail) {
  ImageLimits limits;
  // 300 MiB, so the "beyond the limit" row expects the detail "300": the limit is told in
  // mebibytes, not bytes.
  limits.maxPixelBytes = uint64_t{300} << 20;
  // The Unsupported rows differ by field: words in `detail`, or none at all, stay Unsupported,
  // while words in `feature` make it UnsupportedFeature and become the detail.
  const struct {
    const char* name;
    DecodeResult result;
    FrameStatus status;
    std::wstring detail;
  } kCases[] = {
      {"decoded", Result(DecodeStatus::Decoded), FrameStatus::Framed, L""},
      {"damaged, no words", Result(DecodeStatus::Damaged), FrameStatus::DamagedImage, L""},
      {"damaged where the reader knows", Result(DecodeStatus::Damaged, "the chain of pages loops back to page 2"),
       FrameStatus::DamagedImage, L"the chain of pages loops back to page 2"},
      {"a compression", Result(DecodeStatus::Unsupported, "LZMA"), FrameStatus::Unsupported, L"LZMA"},
      {"a pixel format", Result(DecodeStatus::Unsupported), FrameStatus::Unsupported, L""},
      {"a feature of the pixels", Result(DecodeStatus::Unsupported, "", "2 extra samples"),
       FrameStatus::UnsupportedFeature, L"2 extra samples"},
      {"beyond the file", Result(DecodeStatus::BeyondFile), FrameStatus::BeyondFile, L""},
      {"beyond the limit", Result(DecodeStatus::BeyondLimit), FrameStatus::BeyondLimit, L"300"},
      {"too large", Result(DecodeStatus::TooLarge), FrameStatus::TooLarge, L""},
      {"out of memory", Result(DecodeStatus::OutOfMemory), FrameStatus::OutOfMemory, L""},
      {"no format read here", Result(DecodeStatus::UnknownFormat), FrameStatus::UnknownFormat, L""},
  };
  for (const auto& c : kCases) {
    Failure failure = DecodeFailure(c.result, limits);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    EXPECT_EQ(failure.status, c.status) << c.name;
    EXPECT_EQ(failure.detail, c.detail) << c.name;
  }
}

}  // namespace
