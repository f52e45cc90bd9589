// Any bytes as EXIF data: the orientation read lies in 0..8, nothing is read outside the bytes, and
// a first directory that, walked on its own, lists no tag 274 gives none.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "host/formats/tiff/tiff_directory.h"
#include "host/framing/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Orientation read = OrientationOfExif(data, size);
  if (read < 0 || read > 8) std::abort();
  TiffHeader header;
  TiffDirectoryEntries first;
  if (!ReadTiffHeader(data, size, &header) || header.big ||
      !ReadTiffDirectoryEntries(data, size, header, header.first, &first)) {
    return 0;
  }
  const bool listed = std::find(first.tags.begin(), first.tags.end(), uint16_t{274}) != first.tags.end();
  if (!listed && read != 0) std::abort();
  return 0;
}
