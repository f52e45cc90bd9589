/*
 * Weighs a claimed pixel size against the file's data and the set limit, polls the stop callback,
 * and fills in the default scan count.
 */
#include "host/image/limits.h"

ClaimVerdict CheckClaim(uint64_t pixelBytes, uint64_t dataBytes, uint64_t mostPerByte, const ImageLimits& limits) {
  // dataBytes x mostPerByte, saturated: a file under 2^64 / 2^16 bytes never wraps it.
  const uint64_t most = mostPerByte != 0 && dataBytes > UINT64_MAX / mostPerByte ? UINT64_MAX : dataBytes * mostPerByte;
  // Tested before the limit, so a claim over both bounds is reported as BeyondFile; a claim equal
  // to a bound still fits.
  if (pixelBytes > most) return ClaimVerdict::BeyondFile;
  if (limits.maxPixelBytes != 0 && pixelBytes > limits.maxPixelBytes) return ClaimVerdict::BeyondLimit;
  return ClaimVerdict::Fits;
}

bool StopAsked(const StopCheck& stop) { return stop.asked != nullptr && stop.asked(stop.context); }

uint32_t ScanPassesAllowed(const ImageLimits& limits) {
  return limits.maxScanPasses != 0 ? limits.maxScanPasses : kDefaultScanPasses;
}
