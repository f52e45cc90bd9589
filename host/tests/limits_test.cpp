#include "host/image/limits.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(CheckClaim, HoldsTheClaimToTheFileAndTheLimit) {
  // pixels, data, most per byte, limit, verdict
  const struct {
    uint64_t pixels, data, ratio, limit;
    ClaimVerdict verdict;
  } kCases[] = {
      {60000ull * 60000 * 3, 74, 1032, 0, ClaimVerdict::BeyondFile},   // 74 bytes of Deflate
      {1032 * 74, 74, 1032, 0, ClaimVerdict::Fits},                     // exactly the most it holds
      {1032 * 74 + 1, 74, 1032, 0, ClaimVerdict::BeyondFile},
      {100, 100, 1, 0, ClaimVerdict::Fits},                             // uncompressed, whole
      {101, 100, 1, 0, ClaimVerdict::BeyondFile},                       // uncompressed, cut short
      {1000, 1000, 1, 999, ClaimVerdict::BeyondLimit},
      {1000, 1000, 1, 1000, ClaimVerdict::Fits},
      {UINT64_MAX, UINT64_MAX / 2, 1032, 0, ClaimVerdict::Fits},        // the product saturates
      {5000, 1, 1032, 4000, ClaimVerdict::BeyondFile},                  // the file's means first
  };
  for (const auto& c : kCases) {
    ImageLimits limits;
    limits.maxPixelBytes = c.limit;
    EXPECT_EQ(CheckClaim(c.pixels, c.data, c.ratio, limits), c.verdict)
        << "pixels " << c.pixels << ", data " << c.data << ", ratio " << c.ratio << ", limit " << c.limit;
  }
}
