// Any 24-byte settings record and any small image size: every run lies within the row buffer,
// runs of foreign settings touch the image, and the work stays bounded by the image's size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filter/border_runs.h"

namespace {

const uint8_t* bufferStart;
size_t bufferBytes;
int32_t imageWidth, imageHeight;
bool foreignSettings;
uint64_t callCount;
volatile uint8_t sink;

void Check(bool condition) {
  if (!condition) std::abort();
}

int32_t CheckRun(int32_t row, int32_t first, int32_t last, const uint8_t* pixels, int32_t flags) {
  ++callCount;
  Check(flags == -1);
  int64_t count = last >= first ? int64_t{last} - first + 1 : 0;
  if (pixels == bufferStart) {
    Check(static_cast<uint64_t>(count) * 3 <= bufferBytes);
  } else {
    Check(first == last);
  }
  if (count > 0) {  // the run's two ends: ASan sees a byte outside the buffer
    sink = pixels[0];
    sink = pixels[count * 3 - 1];
  }
  if (foreignSettings) {
    Check(row >= 0 && row < imageHeight);
    Check(last >= 0 && first < imageWidth);
  }
  return 0;
}

int32_t SmallSize(const uint8_t* bytes) { return int32_t((bytes[0] | (bytes[1] << 8)) & 0xFF) - 64; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingsFileBytes + 4) return 0;
  BorderSettings settings{};
  OverlaySettingsBytes(&settings, data, kSettingsFileBytes);
  imageWidth = SmallSize(data + 24);
  imageHeight = SmallSize(data + 26);
  size_t bytes = 0;
  if (!RowBufferBytes(imageWidth, &bytes)) return 0;
  if (bytes > (1u << 16)) return 0;  // huge runs are refused or capped above; keep inputs fast
  std::vector<uint8_t> buffer(bytes, 0);
  bufferStart = buffer.data();
  bufferBytes = bytes;
  foreignSettings = !SettingsWithinDialogRanges(settings);
  callCount = 0;
  FillRowBuffer(buffer.data(), imageWidth, settings);
  WriteBorderRuns(settings, imageWidth, imageHeight, buffer.data(), CheckRun);
  uint64_t w = static_cast<uint64_t>(std::abs(imageWidth)) + 32, h = static_cast<uint64_t>(std::abs(imageHeight)) + 1;
  Check(callCount <= 64 + 2 * h * (w + 1));
  return 0;
}
