// Any bytes through the PNG reader: no crash, no undefined behaviour, no allocation beyond the
// limit it is given nor beyond what the file's data could inflate to, and a decoded image of the
// size and layout the plan told.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "host/formats/png/png_reader.h"
#include "host/fuzz/png_fuzz_crcs.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckOne(const uint8_t* data, size_t size) {
  ImageLimits limits;
  limits.maxPixelBytes = uint64_t{16} << 20;
  PngPixelPlan plan;
  bool planned = PlanPngPixels(data, size, &plan);
  HostImage image;
  DecodeStatus status = DecodePng(data, size, limits, &image);
  if (!planned) {
    Check(status == DecodeStatus::Damaged);
    return;
  }
  const uint64_t pixelBytes = uint64_t{plan.width} * plan.height * BytesPerPixelOf(plan.layout);
  if (status == DecodeStatus::BeyondFile || status == DecodeStatus::BeyondLimit) {
    Check(image.pixels.empty());
    Check(status == DecodeStatus::BeyondLimit ? pixelBytes > limits.maxPixelBytes
                                              : plan.streamBytes > plan.imageDataBytes * 1032);
    return;
  }
  Check(pixelBytes <= limits.maxPixelBytes && plan.streamBytes <= plan.imageDataBytes * 1032);
  if (status != DecodeStatus::Decoded) {
    Check(status == DecodeStatus::Damaged && image.pixels.empty());
    return;
  }
  Check(image.width == int32_t(plan.width) && image.height == int32_t(plan.height) && image.layout == plan.layout);
  Check(image.pixels.size() == image.Stride() * size_t(image.height));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckWithAndWithoutRightCrcs(&CheckOne, data, size);
  return 0;
}
