// Reading a TIFF directory's tag numbers and link, bounded by the file's bytes.
#include "host/formats/tiff/tiff_directory.h"

namespace {

uint64_t Read(const uint8_t* at, size_t bytes, bool little) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) {
    const uint8_t b = at[little ? bytes - 1 - i : i];
    value = value << 8 | b;
  }
  return value;
}

}  // namespace

bool ReadTiffHeader(const uint8_t* file, size_t size, TiffHeader* header) {
  if (size < 8) return false;
  const bool little = file[0] == 'I' && file[1] == 'I';
  if (!little && !(file[0] == 'M' && file[1] == 'M')) return false;
  const uint64_t version = Read(file + 2, 2, little);
  header->little = little;
  if (version == 42) {
    header->big = false;
    header->first = Read(file + 4, 4, little);
    return true;
  }
  // BigTIFF: the offsets' size (8) and a zero, then the first offset.
  if (version != 43 || size < 16 || Read(file + 4, 2, little) != 8 || Read(file + 6, 2, little) != 0) return false;
  header->big = true;
  header->first = Read(file + 8, 8, little);
  return true;
}

bool ReadTiffDirectoryEntries(const uint8_t* file, size_t size, const TiffHeader& header, uint64_t offset,
                              TiffDirectoryEntries* entries) {
  const size_t countBytes = header.big ? 8 : 2, entryBytes = header.big ? 20 : 12, linkBytes = header.big ? 8 : 4;
  if (offset > size || size - offset < countBytes) return false;
  const uint64_t count = Read(file + offset, countBytes, header.little);
  const uint64_t room = size - offset - countBytes;
  if (count > room / entryBytes || room - count * entryBytes < linkBytes) return false;
  entries->tags.clear();
  const uint8_t* entry = file + offset + countBytes;
  for (uint64_t i = 0; i < count; ++i, entry += entryBytes) {
    entries->tags.push_back(static_cast<uint16_t>(Read(entry, 2, header.little)));
  }
  entries->next = Read(entry, linkBytes, header.little);
  return true;
}
