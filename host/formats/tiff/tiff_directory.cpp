// Reading a TIFF directory's tag numbers and link, bounded by the file's bytes.
#include "host/formats/tiff/tiff_directory.h"

#include "host/metadata/byte_order.h"

// Settles byte order, offset width and the first directory's offset from the header; the directory
// reader then takes its field sizes from that result. A directory's count, entries and link are
// shown to fit inside the bytes before the output is touched, so the entry loop needs no checks of
// its own.
bool ReadTiffHeader(const uint8_t* file, size_t size, TiffHeader* header) {
  if (size < 8) return false;
  const bool little = file[0] == 'I' && file[1] == 'I';
  if (!little && !(file[0] == 'M' && file[1] == 'M')) return false;
  const uint64_t version = ReadOrdered(file + 2, 2, !little);
  header->little = little;
  if (version == 42) {
    header->big = false;
    header->first = ReadOrdered(file + 4, 4, !little);
    return true;
  }
  // BigTIFF: the offsets' size (8) and a zero, then the first offset.
  if (version != 43 || size < 16 || ReadOrdered(file + 4, 2, !little) != 8 || ReadOrdered(file + 6, 2, !little) != 0) return false;
  header->big = true;
  header->first = ReadOrdered(file + 8, 8, !little);
  return true;
}

bool ReadTiffDirectoryEntries(const uint8_t* file, size_t size, const TiffHeader& header, uint64_t offset,
                              TiffDirectoryEntries* entries) {
  const size_t countBytes = header.big ? 8 : 2, entryBytes = header.big ? 20 : 12, linkBytes = header.big ? 8 : 4;
  if (offset > size || size - offset < countBytes) return false;
  const uint64_t count = ReadOrdered(file + offset, countBytes, !header.little);
  const uint64_t room = size - offset - countBytes;
  // Dividing the room, not multiplying the count, keeps a huge count from overflowing. In a
  // classic file with 30 bytes of room, 2 entries take 24 and leave 6 for the 4-byte link; with
  // 27, they leave 3 and the directory is refused.
  if (count > room / entryBytes || room - count * entryBytes < linkBytes) return false;
  entries->tags.clear();
  const uint8_t* entry = file + offset + countBytes;
  for (uint64_t i = 0; i < count; ++i, entry += entryBytes) {
    entries->tags.push_back(static_cast<uint16_t>(ReadOrdered(entry, 2, !header.little)));
  }
  entries->next = ReadOrdered(entry, linkBytes, !header.little);
  return true;
}
