// Maker notes are TIFF directories of each maker's making, in a few layouts: a directory at the
// note's start or after a signature, its values counted from the note, from a TIFF header of its
// own, or from the TIFF header of the EXIF around it. Only the last needs moving with the note.
#include "host/metadata/maker_note.h"

#include <cstring>
#include <functional>

#include "host/metadata/byte_order.h"

namespace {

// Signatures of notes that count from themselves or carry a TIFF header of their own.
bool HasOwnBase(const uint8_t* note, size_t size) {
  static const char* const kOwn[] = {"Nikon\0\x02", "OLYMPUS\0", "OM SYSTEM\0", "FUJIFILM",
                                     "Apple iOS",   "PENTAX \0", "GENERALE",    "LEICA CAMERA AG"};
  static const size_t kLength[] = {7, 8, 10, 8, 9, 8, 8, 15};
  for (size_t i = 0; i < sizeof kLength / sizeof kLength[0]; ++i) {
    if (size >= kLength[i] && std::memcmp(note, kOwn[i], kLength[i]) == 0) return true;
  }
  return false;
}

struct Candidate {
  uint32_t start = 0;
  bool bigEndian = false;
  bool found = false;
};

// A directory's entries of known types that fit the note, at `start` in either order.
bool LooksLikeDirectory(const uint8_t* note, size_t size, uint32_t start, bool bigEndian) {
  if (start + 2 > size) return false;
  const uint32_t count = Read16(note + start, bigEndian);
  if (count == 0 || count > 1000 || start + 2 + size_t{count} * 12 > size) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (ExifTypeSize(Read16(note + start + 2 + i * 12 + 2, bigEndian)) == 0) return false;
  }
  return true;
}

// Calls visit with the place of each value field that holds an offset (a value of more than four
// bytes, an IFD entry's directory) of the directory at `start` and of the IFD directories it
// names that lie inside the note, their offsets less `base` (where the note starts as they
// count); false where one of them is not whole.
bool VisitOffsets(const uint8_t* note, size_t size, uint32_t start, bool bigEndian, int64_t base, int depth,
                  const std::function<bool(size_t field, uint64_t bytes)>& visit) {
  if (depth > 4 || !LooksLikeDirectory(note, size, start, bigEndian)) return false;
  const uint32_t count = Read16(note + start, bigEndian);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = start + 2 + size_t{i} * 12;
    const uint16_t type = Read16(note + e + 2, bigEndian);
    const uint64_t bytes = uint64_t{Read32(note + e + 4, bigEndian)} * ExifTypeSize(type);
    if (bytes > 4) {
      if (!visit(e + 8, bytes)) return false;
    } else if (type == kExifIfd && bytes == 4) {
      const int64_t inner = int64_t{Read32(note + e + 8, bigEndian)} - base;
      if (!visit(e + 8, 2) || inner < 0 || inner > int64_t{UINT32_MAX}) return false;
      if (!VisitOffsets(note, size, static_cast<uint32_t>(inner), bigEndian, base, depth + 1, visit)) return false;
    }
  }
  return true;
}

// Whether every offset of the directory lies inside the note when counted from `base` (the
// note's own start 0, or its offset from the TIFF header); `outOfLine`: some value is.
bool OffsetsInside(const uint8_t* note, size_t size, uint32_t start, bool bigEndian, int64_t base, bool* outOfLine) {
  return VisitOffsets(note, size, start, bigEndian, base, 0, [&](size_t field, uint64_t bytes) {
    *outOfLine = true;
    const int64_t at = int64_t{Read32(note + field, bigEndian)} - base;
    return at >= 0 && static_cast<uint64_t>(at) <= size && bytes <= size - static_cast<uint64_t>(at);
  });
}

}  // namespace

MakerNoteLayout ClassifyMakerNote(const uint8_t* note, size_t size, uint32_t offset, bool bigEndian) {
  MakerNoteLayout layout;
  layout.offset = offset;
  layout.bigEndian = bigEndian;
  if (HasOwnBase(note, size)) {
    layout.base = MakerNoteBase::Own;
    return layout;
  }
  // A directory at the start, or after a maker's signature of up to 18 bytes.
  static const uint32_t kStarts[] = {0, 6, 8, 10, 12, 14, 18};
  for (uint32_t start : kStarts) {
    for (bool order : {bigEndian, !bigEndian}) {
      if (!LooksLikeDirectory(note, size, start, order)) continue;
      bool outOfLine = false;
      bool ownOutOfLine = false;
      if (OffsetsInside(note, size, start, order, int64_t{offset}, &outOfLine)) {
        layout.base = outOfLine ? MakerNoteBase::TiffHeader : MakerNoteBase::Own;
      } else if (OffsetsInside(note, size, start, order, 0, &ownOutOfLine)) {
        layout.base = MakerNoteBase::Own;
      } else {
        continue;
      }
      layout.directory = start;
      layout.bigEndian = order;
      return layout;
    }
  }
  layout.base = MakerNoteBase::Opaque;
  return layout;
}

bool MoveMakerNote(const MakerNoteLayout& layout, uint32_t offset, std::vector<uint8_t>* note) {
  if (layout.base != MakerNoteBase::TiffHeader) return layout.base == MakerNoteBase::Own || offset == layout.offset;
  std::vector<uint8_t> moved = *note;
  const int64_t shift = int64_t{offset} - int64_t{layout.offset};
  const bool whole =
      VisitOffsets(note->data(), note->size(), layout.directory, layout.bigEndian, int64_t{layout.offset}, 0,
                   [&](size_t field, uint64_t bytes) {
                     const int64_t from = int64_t{Read32(note->data() + field, layout.bigEndian)};
                     const int64_t inside = from - int64_t{layout.offset};
                     if (inside < 0 || static_cast<uint64_t>(inside) > note->size() || bytes > note->size() - inside)
                       return false;
                     const int64_t to = from + shift;
                     if (to < 0 || to > int64_t{UINT32_MAX}) return false;
                     WriteOrdered(moved.data() + field, 4, static_cast<uint64_t>(to), layout.bigEndian);
                     return true;
                   });
  if (!whole) return false;
  *note = std::move(moved);
  return true;
}
