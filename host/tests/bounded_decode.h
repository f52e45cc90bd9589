// For the readers' tests of hostile files: a decode held to its status, to under two seconds of
// the processor and 100 MB of memory taken, and to leaving no pixels behind unless it decoded.
// Processor time, not the clock's: a loaded machine lengthens the one, hardly the other, and a
// reader that decodes what it should refuse spends minutes either way.
#pragma once
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "host/image/decode_status.h"
#include "host/image/host_image.h"
#include "host/image/limits.h"

inline double ProcessorSeconds(const struct rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// `decode(limits, &image)` gives the reader's status for the file under test.
template <typename Decode>
void ExpectBoundedDecode(Decode decode, uint64_t maxPixelBytes, DecodeStatus want) {
  struct rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  HostImage image;
  ImageLimits limits;
  limits.maxPixelBytes = maxPixelBytes;
  EXPECT_EQ(decode(limits, &image), want);
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(ProcessorSeconds(after) - ProcessorSeconds(before), 2.0);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024);  // kB
  EXPECT_EQ(image.pixels.empty(), want != DecodeStatus::Decoded);
}
