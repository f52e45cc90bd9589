// Any bytes as EXIF data: the orientation read must be the first directory's tag 274 as the host's
// TIFF reader carries it, wherever that reader takes the whole structure; nothing is read outside
// the bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/file_facts.h"
#include "host/framing/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Orientation read = OrientationOfExif(data, size);
  if (read < 0 || read > 8) std::abort();
  std::vector<TiffPage> pages;
  if (!ReadTiffPages(data, size, &pages) || pages.empty()) return 0;
  const std::vector<uint16_t>& tags = pages[0].tags;
  // Of two orientations in one directory readers differ.
  if (std::count(tags.begin(), tags.end(), uint16_t{274}) > 1) return 0;
  Orientation want = OrientationOfTiffTags(pages[0].carried);
  if (want != 0 && pages[0].orientation != want) std::abort();
  if (read != want) {
    std::fprintf(stderr, "orientation_fuzz: read %d, the TIFF reader %d\n", read, want);
    std::abort();
  }
  return 0;
}
