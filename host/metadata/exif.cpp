// One walker over TIFF-structured directories and one writer that lays them out again. Every
// offset read is checked against the bytes; a directory lies where no other block does.
#include "host/metadata/exif.h"

#include <algorithm>
#include <cstring>

#include "host/metadata/byte_order.h"
#include "host/metadata/directory_shape.h"
#include "host/metadata/maker_note.h"

namespace {

// The bytes that offsets count from. Holds subtracts rather than adding at and count, so a huge
// offset from a file cannot wrap round and pass. In 100 bytes, 4 bytes at 96 fit and 5 do not.
struct Bytes {
  const uint8_t* data;
  size_t size;
  bool Holds(uint64_t at, uint64_t count) const { return at <= size && count <= size - at; }
};

// What ReadDirectory finds beside the entries: where other blocks lie, for the caller to follow. 0
// stands for none.
struct Read {
  uint64_t exifAt = 0, gpsAt = 0, interopAt = 0, thumbnailAt = 0, next = 0;
  uint64_t makerNoteAt = 0;
};

// One directory's entries; false when the directory's count does not lie inside the bytes. An
// entry whose value lies outside, or that the bytes end in, is left out and sets *damaged.
bool ReadDirectory(const Bytes& b, const DirectoryShape& s, ExifKind kind, uint64_t offset, ExifDirectory* dir,
                   Read* read, bool* damaged) {
  // This check must stay ahead of the subtraction for room, which would wrap if the count field
  // ran past the end.
  if (offset == 0 || !b.Holds(offset, s.CountBytes())) return false;
  uint64_t count = ReadOrdered(b.data + offset, s.CountBytes(), s.bigEndian);
  // A directory cut short is read as far as its entries are whole, as viewers read it.
  const uint64_t room = (b.size - offset - s.CountBytes()) / s.EntryBytes();
  // In 100 bytes, a classic directory at 50 has 48 bytes after its count, room for 4 entries, so a
  // stated count of 5 becomes 4.
  if (count > room) {
    count = room;
    *damaged = true;
  }
  const uint64_t end = offset + s.CountBytes() + count * s.EntryBytes();
  // Where the bytes end before the link there is no next directory, and that alone is not damage.
  read->next = b.Holds(end, s.FieldBytes()) ? ReadOrdered(b.data + end, s.FieldBytes(), s.bigEndian) : 0;
  dir->present = true;
  dir->entries.clear();
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = b.data + offset + s.CountBytes() + i * s.EntryBytes();
    ExifEntry entry;
    entry.tag = Read16(e, s.bigEndian);
    entry.type = Read16(e + 2, s.bigEndian);
    const uint64_t n = ReadOrdered(e + 4, s.FieldBytes(), s.bigEndian);
    const uint8_t* field = e + 4 + s.FieldBytes();
    const size_t unit = ExifTypeSize(entry.type);
    // Dividing keeps n * unit below from overflowing: in 1000 bytes, a type of 8 bytes may count
    // to 125 at most. The limit of 32 bits is for entry.count, since BigTIFF states counts in 8
    // bytes.
    if (n > UINT32_MAX || (unit != 0 && n > b.size / unit)) {
      *damaged = true;
      continue;
    }
    entry.count = static_cast<uint32_t>(n);
    // The length of a value of unknown type cannot be told, so its field is kept as it stands,
    // whether it holds a value or an offset.
    const uint64_t total = unit == 0 ? s.FieldBytes() : n * unit;
    uint64_t at = 0;
    // A value that fits the field lies in the entry itself. In classic TIFF two SHORTs (4 bytes)
    // do, while three (6 bytes) lie at an offset; BigTIFF's 8-byte field holds those three too.
    if (total <= s.FieldBytes()) {
      entry.value.assign(field, field + total);
    } else {
      at = ReadOrdered(field, s.FieldBytes(), s.bigEndian);
      if (!b.Holds(at, total)) {
        *damaged = true;
        continue;
      }
      entry.value.assign(b.data + at, b.data + at + total);
    }
    if (IsExifPointer(kind, entry.tag)) {
      // Only one offset of a type that holds one is followed; anything else points nowhere known.
      const bool offset = n == 1 && (entry.type == kExifLong || entry.type == kExifIfd ||
                                     (s.bigTiff && (entry.type == kExifLong8 || entry.type == kExifIfd8)));
      if (!offset) {
        *damaged = true;
        continue;
      }
      const uint64_t target = ReadOrdered(field, s.FieldBytes(), s.bigEndian);
      (entry.tag == kExifTagExifIfd      ? read->exifAt
       : entry.tag == kExifTagGpsIfd     ? read->gpsAt
       : entry.tag == kExifTagInteropIfd ? read->interopAt
                                         : read->thumbnailAt) = target;
      std::fill(entry.value.begin(), entry.value.end(), 0);  // the writer's to fill
    }
    if (kind == ExifKind::Exif && entry.tag == kExifTagMakerNote) {
      // One note: a second could not be told from the first by where its offsets count.
      if (FindExifEntry(*dir, kExifTagMakerNote) != nullptr) {
        *damaged = true;
        continue;
      }
      // Still 0 when the note is short enough to lie in the entry.
      read->makerNoteAt = at;
    }
    dir->entries.push_back(std::move(entry));
  }
  // True even when entries were left out; only *damaged tells the caller of those.
  return true;
}

// Drops every entry with the tag, so that no duplicate of a pointer outlives the directory it
// named.
void RemoveEntry(ExifDirectory* dir, uint16_t tag) {
  dir->entries.erase(
      std::remove_if(dir->entries.begin(), dir->entries.end(), [&](const ExifEntry& e) { return e.tag == tag; }),
      dir->entries.end());
}

// Adds a name once only: the EXIF and Interop directories both report as "EXIF".
void AddName(std::vector<std::string>* names, const char* name) {
  if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
}

// A sub-directory a pointer of `parent` names: read, or its pointer dropped and it named lost.
void ReadPointed(const Bytes& b, const DirectoryShape& s, ExifKind kind, uint64_t at, uint16_t tag,
                 ExifDirectory* parent, ExifDirectory* dir, Read* read, const char* name,
                 std::vector<std::string>* lost) {
  // This points into the parent's entries, and RemoveEntry makes it invalid. It is used again only
  // on the path that removes nothing.
  const ExifEntry* pointer = FindExifEntry(*parent, tag);
  if (pointer == nullptr) return;
  bool damaged = false;
  if (!ReadDirectory(b, s, kind, at, dir, read, &damaged)) {
    *dir = ExifDirectory{};
    RemoveEntry(parent, tag);
    AddName(lost, name);
    return;
  }
  dir->pointerType = pointer->type;
  if (damaged) AddName(lost, name);
}

// The EXIF directory's maker note: how its offsets count.
void ReadMakerNote(const DirectoryShape& s, uint64_t at, Exif* exif) {
  const ExifEntry* note = FindExifEntry(exif->exif, kExifTagMakerNote);
  if (note == nullptr) return;
  exif->makerNote = ClassifyMakerNote(note->value.data(), note->value.size(), static_cast<uint32_t>(at), s.bigEndian);
}

// The EXIF directory comes first, because reading it yields the offsets of the maker note and of
// Interop. Callers learn of failure from exif->exif.present, which is then false.
void ReadExifAndInterop(const Bytes& b, const DirectoryShape& s, uint64_t exifAt, Exif* exif,
                        std::vector<std::string>* lost) {
  Read read;
  bool damaged = false;
  if (!ReadDirectory(b, s, ExifKind::Exif, exifAt, &exif->exif, &read, &damaged)) {
    exif->exif = ExifDirectory{};
    AddName(lost, "EXIF");
    return;
  }
  if (damaged) AddName(lost, "EXIF");
  ReadMakerNote(s, read.makerNoteAt, exif);
  // Separate from read, and unused afterwards: an Interop directory has no pointers to follow.
  Read inner;
  ReadPointed(b, s, ExifKind::Interop, read.interopAt, kExifTagInteropIfd, &exif->exif, &exif->interop, &inner, "EXIF",
              lost);
}

}  // namespace

// 0 marks an unknown type, which ReadDirectory tests before it divides by the size.
size_t ExifTypeSize(uint16_t type) {
  switch (type) {
    case kExifByte:
    case kExifAscii:
    case kExifSByte:
    case kExifUndefined:
      return 1;
    case kExifShort:
    case kExifSShort:
      return 2;
    case kExifLong:
    case kExifSLong:
    case kExifFloat:
    case kExifIfd:
      return 4;
    case kExifRational:
    case kExifSRational:
    case kExifDouble:
    case kExifLong8:
    case kExifSLong8:
    case kExifIfd8:
      return 8;
    default:
      return 0;
  }
}

// False only when the header or the first directory cannot be read. Later damage still gives true,
// with the part named in *lost, which is added to and not cleared.
bool ParseExif(const uint8_t* tiff, size_t size, Exif* exif, std::vector<std::string>* lost) {
  *exif = Exif{};
  // The header takes 8 bytes: byte order, the number 42 and the first directory's offset. The
  // reads below rely on this check.
  if (size < 8) return false;
  const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
  if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I')) return false;
  // BigTIFF has 43 here and is refused, so the shape below is always the classic one.
  if (Read16(tiff + 2, bigEndian) != 42) return false;
  exif->bigEndian = bigEndian;
  const Bytes b{tiff, size};
  const DirectoryShape s{bigEndian, false};
  Read read;
  bool damaged = false;
  if (!ReadDirectory(b, s, ExifKind::Zero, Read32(tiff + 4, bigEndian), &exif->ifd0, &read, &damaged)) return false;
  if (damaged) AddName(lost, "EXIF");
  // A copy, because reading the GPS directory below reuses read and overwrites its next, which is
  // still needed for the thumbnail's directory.
  const Read zero = read;
  if (FindExifEntry(exif->ifd0, kExifTagExifIfd) != nullptr) {
    ReadExifAndInterop(b, s, zero.exifAt, exif, lost);
    // An absent directory must leave no pointer to it in ifd0.
    if (!exif->exif.present)
      RemoveEntry(&exif->ifd0, kExifTagExifIfd);
    else
      exif->exif.pointerType = FindExifEntry(exif->ifd0, kExifTagExifIfd)->type;
  }
  ReadPointed(b, s, ExifKind::Gps, zero.gpsAt, kExifTagGpsIfd, &exif->ifd0, &exif->gps, &read, "GPS", lost);
  // The chain is followed for this one step; one.next is ignored, so a chain that loops cannot
  // hold the parser here.
  if (zero.next != 0) {
    Read one;
    damaged = false;
    if (!ReadDirectory(b, s, ExifKind::One, zero.next, &exif->ifd1, &one, &damaged)) {
      exif->ifd1 = ExifDirectory{};
      AddName(lost, "thumbnail");
      return true;
    }
    if (damaged) AddName(lost, "thumbnail");
    const ExifEntry* length = FindExifEntry(exif->ifd1, kExifTagThumbnailLength);
    const bool pointed = FindExifEntry(exif->ifd1, kExifTagThumbnailOffset) != nullptr;
    uint64_t bytes = 0;
    // The value holds just the type's own bytes. A big-endian SHORT of 300 fills its field as 01
    // 2C 00 00: its two bytes give 300, all four would give 19660800.
    if (length != nullptr && length->count == 1 && (length->type == kExifLong || length->type == kExifShort)) {
      bytes = ReadOrdered(length->value.data(), length->value.size(), bigEndian);
    }
    // A missing or mistyped length leaves bytes at 0, and the thumbnail then counts as lost.
    if (pointed && b.Holds(one.thumbnailAt, bytes) && bytes != 0) {
      exif->thumbnail.assign(tiff + one.thumbnailAt, tiff + one.thumbnailAt + bytes);
    } else if (pointed) {
      RemoveEntry(&exif->ifd1, kExifTagThumbnailOffset);
      AddName(lost, "thumbnail");
    }
  }
  return true;
}

// Here the caller supplies the offsets, 0 for a directory the file does not have. Unlike ParseExif
// it does not clear *exif first, and it returns true only when nothing at all was lost; after
// false, *exif may be partly filled.
bool ParseTiffSubDirectories(const uint8_t* file, size_t size, bool bigEndian, bool bigTiff, uint64_t exifAt,
                             uint64_t gpsAt, Exif* exif) {
  exif->bigEndian = bigEndian;
  const Bytes b{file, size};
  const DirectoryShape s{bigEndian, bigTiff};
  std::vector<std::string> lost;
  if (exifAt != 0) {
    ReadExifAndInterop(b, s, exifAt, exif, &lost);
    if (!exif->exif.present) return false;
  }
  if (gpsAt != 0) {
    Read read;
    bool damaged = false;
    if (!ReadDirectory(b, s, ExifKind::Gps, gpsAt, &exif->gps, &read, &damaged)) {
      exif->gps = ExifDirectory{};
      return false;
    }
    if (damaged) lost.push_back("GPS");
  }
  return lost.empty();
}

// Entries left out as damaged go unreported: false means that the directory itself could not be
// read. It is read as kind Zero, so the EXIF and GPS pointers come back with their values zeroed.
bool ReadTiffDirectory(const uint8_t* file, size_t size, bool bigEndian, bool bigTiff, uint64_t at,
                       ExifDirectory* directory) {
  Read read;
  bool damaged = false;
  return ReadDirectory(Bytes{file, size}, DirectoryShape{bigEndian, bigTiff}, ExifKind::Zero, at, directory, &read,
                       &damaged);
}

// The kind decides because a tag is a pointer only in its own directory. GPS and Interop
// directories have none, so their values are kept as read.
bool IsExifPointer(ExifKind kind, uint16_t tag) {
  switch (kind) {
    case ExifKind::Zero:
      return tag == kExifTagExifIfd || tag == kExifTagGpsIfd;
    case ExifKind::Exif:
      return tag == kExifTagInteropIfd;
    case ExifKind::One:
      return tag == kExifTagThumbnailOffset;
    default:
      return false;
  }
}

// The first entry with the tag, or null. The pointer lasts only until the directory's entries are
// added to or removed.
const ExifEntry* FindExifEntry(const ExifDirectory& directory, uint16_t tag) {
  auto at = std::find_if(directory.entries.begin(), directory.entries.end(),
                         [&](const ExifEntry& e) { return e.tag == tag; });
  return at == directory.entries.end() ? nullptr : &*at;
}

std::string ExifText(const ExifEntry& entry) {
  // Text ends at the first NUL, or with the value where there is none, as a file need not end it.
  // The entry's type is not checked.
  const auto end = std::find(entry.value.begin(), entry.value.end(), uint8_t{0});
  return std::string(entry.value.begin(), end);
}
