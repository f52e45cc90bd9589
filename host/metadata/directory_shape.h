// The shape of one TIFF structure's directories, shared by the EXIF walker and writer: classic
// TIFF (2-byte count, 12-byte entries, 4-byte values and links) or BigTIFF (8, 20, 8).
#pragma once
#include <cstddef>

struct DirectoryShape {
  bool bigEndian = false;
  bool bigTiff = false;
  size_t CountBytes() const { return bigTiff ? 8 : 2; }
  size_t EntryBytes() const { return bigTiff ? 20 : 12; }
  size_t FieldBytes() const { return bigTiff ? 8 : 4; }  // a value held in the entry, a link
};
