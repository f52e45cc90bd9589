// For the readers' tests of hostile files: a decode held to its status, to under a second and
// 100 MB of memory taken, and to leaving no pixels behind unless it decoded.
#pragma once
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>

#include "host/image/decode_status.h"
#include "host/image/host_image.h"
#include "host/image/limits.h"

// `decode(limits, &image)` gives the reader's status for the file under test.
template <typename Decode>
void ExpectBoundedDecode(Decode decode, uint64_t maxPixelBytes, DecodeStatus want) {
  struct rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  HostImage image;
  ImageLimits limits;
  limits.maxPixelBytes = maxPixelBytes;
  EXPECT_EQ(decode(limits, &image), want);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(seconds, 1.0);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024);  // kB
  EXPECT_EQ(image.pixels.empty(), want != DecodeStatus::Decoded);
}
