// Any bytes as an input file's: the BMP colour space reader stays inside them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/formats/bmp/bmp_colour_space.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> profile;
  ReadBmpColourSpace(data, size, &profile);
  return 0;
}
