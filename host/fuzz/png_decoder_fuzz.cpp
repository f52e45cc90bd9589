// Any bytes through the PNG decoder: no crash, no undefined behaviour, no allocation beyond the cap
// it is given, and a decoded image of the size and layout the plan told.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "host/fuzz/png_fuzz_crcs.h"
#include "host/png_decoder.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}


void CheckOne(const uint8_t* data, size_t size) {
  const size_t kCap = size_t{16} << 20;
  PngPixelPlan plan;
  bool planned = PlanPngPixels(data, size, &plan);
  HostImage image;
  PngDecodeStatus status = DecodePng(data, size, kCap, &image);
  if (!planned) {
    Check(status == PngDecodeStatus::Damaged);
    return;
  }
  if (status == PngDecodeStatus::TooLarge) {
    Check(image.pixels.empty());
    return;
  }
  Check(uint64_t{plan.width} * plan.height * BytesPerPixelOf(plan.layout) <= kCap);
  if (status != PngDecodeStatus::Decoded) return;
  Check(image.width == int32_t(plan.width) && image.height == int32_t(plan.height) && image.layout == plan.layout);
  Check(image.pixels.size() == image.Stride() * size_t(image.height));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckWithAndWithoutRightCrcs(&CheckOne, data, size);
  return 0;
}
