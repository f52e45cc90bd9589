// EXIF as a file carries it: directories of raw entries (tag, type, count and the value's bytes
// as written), IFD0 with the EXIF, GPS and Interop directories and IFD1 with its thumbnail, and
// the maker note as a block that knows how its offsets are counted. One walker reads every
// container's EXIF into it (a JPEG's APP1, a PNG's eXIf, a TIFF's own sub-directories) and one
// writer lays it out again, so that no value passes through another type. Portable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum ExifType : uint16_t {
  kExifByte = 1,
  kExifAscii = 2,
  kExifShort = 3,
  kExifLong = 4,
  kExifRational = 5,
  kExifSByte = 6,
  kExifUndefined = 7,
  kExifSShort = 8,
  kExifSLong = 9,
  kExifSRational = 10,
  kExifFloat = 11,
  kExifDouble = 12,
  kExifIfd = 13,
  kExifLong8 = 16,
  kExifSLong8 = 17,
  kExifIfd8 = 18,
};

enum ExifTag : uint16_t {
  kExifTagMake = 271,
  kExifTagModel = 272,
  kExifTagOrientation = 274,
  kExifTagXResolution = 282,
  kExifTagYResolution = 283,
  kExifTagResolutionUnit = 296,
  kExifTagSoftware = 305,
  kExifTagDateTime = 306,
  kExifTagArtist = 315,
  kExifTagImageDescription = 270,
  kExifTagCopyright = 33432,
  kExifTagThumbnailOffset = 513,
  kExifTagThumbnailLength = 514,
  kExifTagExifIfd = 34665,
  kExifTagGpsIfd = 34853,
  kExifTagInteropIfd = 40965,
  kExifTagMakerNote = 37500,
};

// The bytes one value of the type takes; 0 for a type no reader knows.
size_t ExifTypeSize(uint16_t type);

struct ExifEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  // count x ExifTypeSize(type) bytes in the structure's byte order; for a type of no known size,
  // the four bytes of the entry's value field as they were.
  std::vector<uint8_t> value;
  bool operator==(const ExifEntry& o) const {
    return tag == o.tag && type == o.type && count == o.count && value == o.value;
  }
};

struct ExifDirectory {
  bool present = false;
  uint16_t pointerType = kExifLong;  // the type of the entry that points here (LONG or IFD)
  std::vector<ExifEntry> entries;    // in the file's order, less the pointers the model holds itself
  bool operator==(const ExifDirectory& o) const {
    return present == o.present && pointerType == o.pointerType && entries == o.entries;
  }
};

// How the offsets inside a maker note (tag 37500 of the EXIF directory) are counted.
enum class MakerNoteBase {
  None,        // no maker note
  Opaque,      // no directory found in it: its bytes are kept where they were or named lost
  Own,         // from the note itself or a TIFF header of its own: copied anywhere as it is
  TiffHeader,  // from the TIFF header of the EXIF around it: kept at its offset, or rewritten
};

struct MakerNoteLayout {
  MakerNoteBase base = MakerNoteBase::None;
  uint32_t offset = 0;     // where its value lay, from the TIFF header of the EXIF it came in
  uint32_t directory = 0;  // where its directory starts inside the note (TiffHeader)
  bool bigEndian = false;  // its directory's byte order (TiffHeader)
  bool operator==(const MakerNoteLayout& o) const {
    return base == o.base && offset == o.offset && directory == o.directory && bigEndian == o.bigEndian;
  }
};

struct Exif {
  bool bigEndian = false;
  ExifDirectory ifd0, exif, gps, interop, ifd1;
  std::vector<uint8_t> thumbnail;  // the JPEG IFD1 points at (its offset and length are the writer's)
  MakerNoteLayout makerNote;
  bool operator==(const Exif& o) const {
    return bigEndian == o.bigEndian && ifd0 == o.ifd0 && exif == o.exif && gps == o.gps && interop == o.interop &&
           ifd1 == o.ifd1 && thumbnail == o.thumbnail && makerNote == o.makerNote;
  }
};

// A whole EXIF structure (byte order, 42, IFD0's offset, the directories): a JPEG's APP1 after
// "Exif\0\0", a PNG's eXIf. False when it has no readable IFD0; a directory further in that does
// not lie inside the bytes is left out and named in *lost ("EXIF", "GPS", "thumbnail").
bool ParseExif(const uint8_t* tiff, size_t size, Exif* exif, std::vector<std::string>* lost);

// The EXIF and GPS directories of a TIFF file, at the offsets its IFD0 gives (0: none), with the
// Interop directory the EXIF one points at; offsets count from the file's start. `bigTiff`: the
// directories are BigTIFF's. False, with the model left as far as it was read, where one does not
// lie inside the file.
bool ParseTiffSubDirectories(const uint8_t* file, size_t size, bool bigEndian, bool bigTiff, uint64_t exifAt,
                             uint64_t gpsAt, Exif* exif);

// The entries of any directory of a TIFF file at offset `at` (a page's own, say), each value as
// written; false where its count does not lie inside the file.
bool ReadTiffDirectory(const uint8_t* file, size_t size, bool bigEndian, bool bigTiff, uint64_t at,
                       ExifDirectory* directory);

// The structure ParseExif reads, in the model's byte order; what it cannot place safely (a maker
// note whose offsets can be neither kept nor rewritten) is named in *lost and left out.
std::vector<uint8_t> WriteExif(const Exif& exif, std::vector<std::string>* lost);

// Whether the maker note of `exif`, if any, goes into a block that starts at offset `first` (even)
// of its structure: false for a note whose offsets can be neither kept (its place is before
// `first`, or odd, or too far past it for a note counted from the header) nor rewritten. With
// `first` kMakerNotePlaceUnknown, whether it goes wherever the block is put: a note that can
// only stay at its own place does not.
constexpr uint64_t kMakerNotePlaceUnknown = UINT64_MAX;
bool MakerNotePlaceable(const Exif& exif, uint64_t first);

// `exif` without its maker note.
void DropMakerNote(Exif* exif);

// The EXIF, GPS and Interop directories of `exif` as a block to be placed at offset `at` of a TIFF
// file of that byte order and kind, with the offsets of the EXIF and GPS directories (0: none)
// for IFD0's pointers. Entries are turned to the file's byte order where it differs. `at` is even.
struct TiffSubDirectories {
  std::vector<uint8_t> bytes;
  uint64_t exifAt = 0, gpsAt = 0;
};
TiffSubDirectories WriteTiffSubDirectories(const Exif& exif, uint64_t at, bool bigEndian, bool bigTiff,
                                           std::vector<std::string>* lost);

// The directories, and the tags of each whose value the model holds as the place of another
// block (a sub-directory, IFD1's thumbnail): their values read as zeros, the writer's to fill.
enum class ExifKind { Zero, Exif, Gps, Interop, One };
bool IsExifPointer(ExifKind kind, uint16_t tag);

// The entry of a tag in a directory; nullptr when there is none.
const ExifEntry* FindExifEntry(const ExifDirectory& directory, uint16_t tag);

// An entry's value as ASCII text, up to its first NUL.
std::string ExifText(const ExifEntry& entry);
