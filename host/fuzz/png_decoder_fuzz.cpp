// Any bytes through the PNG decoder: no crash, no undefined behaviour, no allocation beyond the cap
// it is given, and a decoded image of the size and layout the plan told.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "host/png_decoder.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// A copy of the input with every CRC it can reach made right, so that the fuzzer gets past them.
std::vector<uint8_t> WithRightCrcs(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  for (size_t pos = 8; pos + 12 <= size;) {
    uint32_t length = Be32(&copy[pos]);
    if (length > size - pos - 12) break;
    uint32_t crc = uint32_t(crc32(0, &copy[pos + 4], uInt(length + 4)));
    for (int i = 0; i < 4; ++i) copy[pos + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    pos += 12 + size_t{length};
  }
  return copy;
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
  CheckOne(data, size);
  std::vector<uint8_t> fixed = WithRightCrcs(data, size);
  CheckOne(fixed.data(), fixed.size());
  return 0;
}
