// Any bytes as EXIF: what the walker reads, the writer writes so that the walker reads it again
// as it was (a maker note moved has only its offsets changed), and writing that again gives the
// same bytes.
#include <cstdint>
#include <cstdlib>

#include "host/metadata/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Exif first;
  std::vector<std::string> lost;
  if (!ParseExif(data, size, &first, &lost)) return 0;
  std::vector<std::string> writeLost;
  const std::vector<uint8_t> written = WriteExif(first, &writeLost);
  Exif second;
  std::vector<std::string> again;
  if (!ParseExif(written.data(), written.size(), &second, &again) || !again.empty()) std::abort();
  if (writeLost.empty()) {
    Exif same = second;
    // A note whose offsets moved with it is the same note at another place.
    if (first.makerNote.base == MakerNoteBase::TiffHeader && same.makerNote.offset != first.makerNote.offset) {
      same.makerNote.offset = first.makerNote.offset;
      for (ExifEntry& e : same.exif.entries) {
        if (e.tag == kExifTagMakerNote) e.value = FindExifEntry(first.exif, kExifTagMakerNote)->value;
      }
    }
    if (!(same == first)) std::abort();
  }
  if (WriteExif(second, nullptr) != written) std::abort();
  return 0;
}
