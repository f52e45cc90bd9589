// Any bytes through the BMP reader: no crash, no undefined behaviour, no allocation beyond the
// limit it is given nor beyond what the file's data could code, and a decoded image of the size
// and layout the plan told.
#include <cstdint>
#include <cstdlib>

#include "host/formats/bmp/bmp_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageLimits limits;
  limits.maxPixelBytes = uint64_t{16} << 20;
  BmpPixelPlan plan;
  DecodeStatus planned = PlanBmp(data, size, &plan);
  HostImage image;
  DecodeStatus status = DecodeBmp(data, size, limits, &image);
  Check(planned == DecodeStatus::Decoded || status == planned);
  Check(planned == DecodeStatus::Unsupported ? !plan.unsupported.empty() || status == DecodeStatus::Unsupported : true);
  if (status != DecodeStatus::Decoded) {
    Check(image.pixels.empty());
    return 0;
  }
  // What was taken: within the limit, and at most 128 pixels for each byte of the file.
  const uint64_t pixels = uint64_t{plan.width} * plan.height;
  Check(pixels * BytesPerPixelOf(plan.layout) <= limits.maxPixelBytes && pixels <= uint64_t{size} * 128);
  Check(image.width == int32_t(plan.width) && image.height == int32_t(plan.height) && image.layout == plan.layout);
  Check(image.pixels.size() == image.Stride() * size_t(image.height));
  return 0;
}
