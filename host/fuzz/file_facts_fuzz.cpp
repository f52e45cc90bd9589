// Any bytes as an input file's: the TIFF directory reader stays inside them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/file_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint16_t>> pages;
  if (ReadTiffPageTags(data, size, &pages)) {
    for (const std::vector<uint16_t>& tags : pages) TiffMetadataNames(tags);
  }
  return 0;
}
