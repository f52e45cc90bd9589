// A TIFF's page chain as its own bytes lay it out: the header, and each directory's tag numbers
// and link to the next. libtiff reads the values; this tells a loop or a cut in the chain from
// its end, and which tags a directory held before libtiff dropped any it found invalid.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct TiffHeader {
  bool little = true;
  bool big = false;  // BigTIFF: 8-byte offsets and counts
  uint64_t first = 0;  // offset of the first directory
};

// False when the bytes do not start as a classic or a BigTIFF file.
bool ReadTiffHeader(const uint8_t* file, size_t size, TiffHeader* header);

struct TiffDirectoryEntries {
  std::vector<uint16_t> tags;  // in the directory's order
  uint64_t next = 0;           // offset of the next directory; 0 at the end of the chain
};

// The directory at offset; false when it does not lie wholly inside the bytes.
bool ReadTiffDirectoryEntries(const uint8_t* file, size_t size, const TiffHeader& header, uint64_t offset,
                              TiffDirectoryEntries* entries);
