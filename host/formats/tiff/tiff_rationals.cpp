// The input's own fractions put back over those libtiff wrote for them.
#include "host/formats/tiff/tiff_rationals.h"

#include <algorithm>
#include <cstring>

#include "host/formats/tiff/tiff_directory.h"
#include "host/formats/tiff/tiff_tags.h"
#include "host/metadata/byte_order.h"
#include "host/metadata/directory_shape.h"

namespace {

// Remembers a directory's fractions, narrows them to those the writer passes on unchanged, and
// puts their exact bytes back into the finished file. The restoring step walks the output's
// directory chain through the sink, so directories and links must be written by then. Input and
// output may differ in byte order and offset width: each set of entries carries its own order, and
// the output's comes from its header.
constexpr uint16_t kTiffXPosition = 286, kTiffYPosition = 287;

bool IsRational(uint16_t type) { return type == kExifRational || type == kExifSRational; }

// Whether `given`, a value the writer hands libtiff, is the fraction at `at` as libtiff read it
// (nought where either half is, else their quotient in doubles).
template <typename T>
bool IsFraction(T given, const uint8_t* at, uint16_t type, bool bigEndian) {
  const uint32_t n = Read32(at, bigEndian), d = Read32(at + 4, bigEndian);
  if (n == 0 || d == 0) return given == 0;
  // The same bits read differently by type: 0xFFFFFFFF over 2 is -0.5 as SRATIONAL and
  // 2147483647.5 as RATIONAL.
  const double num = type == kExifSRational ? static_cast<int32_t>(n) : static_cast<double>(n);
  const double den = type == kExifSRational ? static_cast<int32_t>(d) : static_cast<double>(d);
  // The quotient is narrowed to the given type before comparing, since a float holding 1/3 does
  // not equal the double 1/3.
  return given == static_cast<T>(num / den);
}

// Whether the `count` values at `given` (floats, or doubles where `unit` is 8) are the entry's.
bool HandsOver(const uint8_t* given, size_t unit, uint32_t count, const ExifEntry& own, bool bigEndian) {
  // The unit comes from a division in RationalsHandedOver, so any width other than a float's or a
  // double's is refused here.
  if (own.count != count || (unit != 4 && unit != 8)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* fraction = own.value.data() + 8 * size_t{i};
    bool same = false;
    if (unit == 4) {
      float f;
      std::memcpy(&f, given + 4 * size_t{i}, 4);
      same = IsFraction(f, fraction, own.type, bigEndian);
    } else {
      double v;
      std::memcpy(&v, given + 8 * size_t{i}, 8);
      same = IsFraction(v, fraction, own.type, bigEndian);
    }
    if (!same) return false;
  }
  return true;
}

bool ReadAt(const TiffSink& sink, uint64_t size, uint64_t at, uint64_t count, std::vector<uint8_t>* bytes) {
  // Tested in this order, the subtraction cannot wrap.
  if (at > size || count > size - at) return false;
  bytes->resize(static_cast<size_t>(count));
  return count == 0 || sink.readAt(sink.context, at, bytes->data(), bytes->size());
}

// The written entry's values (`value`, at `at`) set to the input's, turned to the file's order.
bool Restore(const TiffSink& sink, const ExifEntry& own, bool ownBigEndian, bool bigEndian, uint64_t at,
             std::vector<uint8_t> value) {
  // A fraction is two 32-bit halves, each turned on its own. The old contents of value are wholly
  // overwritten; its length must equal that of the input's value, which the matching count
  // ensures.
  for (size_t i = 0; i < value.size(); i += 4) {
    WriteOrdered(value.data() + i, 4, Read32(own.value.data() + i, ownBigEndian), bigEndian);
  }
  return sink.writeAt(sink.context, at, value.data(), value.size());
}

}  // namespace

TiffRationals ReadTiffRationals(const uint8_t* file, size_t size, bool bigEndian, bool bigTiff, uint64_t at) {
  TiffRationals rationals;
  rationals.bigEndian = bigEndian;
  ExifDirectory directory;
  if (!ReadTiffDirectory(file, size, bigEndian, bigTiff, at, &directory)) return rationals;
  for (ExifEntry& e : directory.entries) {
    // HandsOver and Restore index the value by count without testing its length again, so an entry
    // that does not hold exactly 8 bytes per fraction is left out.
    if (IsRational(e.type) && e.value.size() == size_t{e.count} * 8) rationals.entries.push_back(std::move(e));
  }
  return rationals;
}

TiffRationals RationalsHandedOver(const TiffPageTags& tags) {
  TiffRationals over;
  over.bigEndian = tags.rationals.bigEndian;
  for (const ExifEntry& own : tags.rationals.entries) {
    bool handed = false;
    // Any other tag picks up the Y value here, which does no harm: the branches below use it only
    // after testing the tag.
    const float resolution = own.tag == kExifTagXResolution ? tags.resolutionX : tags.resolutionY;
    const float position = own.tag == kTiffXPosition ? tags.positionX : tags.positionY;
    if ((own.tag == kExifTagXResolution || own.tag == kExifTagYResolution) && tags.resolution) {
      handed = HandsOver(reinterpret_cast<const uint8_t*>(&resolution), 4, 1, own, over.bigEndian);
    } else if ((own.tag == kTiffXPosition || own.tag == kTiffYPosition) && tags.position) {
      handed = HandsOver(reinterpret_cast<const uint8_t*>(&position), 4, 1, own, over.bigEndian);
    } else {
      // A resolution or position entry also comes here when the page's flag for it is unset, and
      // then needs a custom value of the same tag and type.
      for (const TiffTagValue& v : tags.custom) {
        // Skipping an empty value also keeps the division below from dividing by zero.
        if (v.tag != own.tag || v.type != own.type || v.count == 0) continue;
        handed = HandsOver(v.bytes->data(), v.bytes->size() / v.count, v.count, own, over.bigEndian);
      }
    }
    if (handed) over.entries.push_back(own);
  }
  return over;
}

bool RestoreTiffRationals(const TiffSink& sink, uint64_t size, const std::vector<const TiffRationals*>& pages) {
  // With nothing to restore, the sink is not read at all.
  if (std::none_of(pages.begin(), pages.end(), [](const TiffRationals* p) { return p != nullptr && !p->entries.empty(); })) {
    return true;
  }
  std::vector<uint8_t> head;
  TiffHeader header;
  // 16 bytes cover a BigTIFF header; a shorter file gives what it has, and ReadTiffHeader decides
  // whether that is enough.
  if (!ReadAt(sink, size, 0, std::min<uint64_t>(size, 16), &head) || !ReadTiffHeader(head.data(), head.size(), &header)) {
    return false;
  }
  const DirectoryShape shape{!header.little, header.big};
  uint64_t directory = header.first;
  std::vector<uint8_t> bytes, value;
  // Pages pair with directories by position, so a page without rationals still needs its place in
  // the list. The list's length also bounds the walk should the chain loop.
  for (size_t page = 0; page < pages.size() && directory != 0; ++page) {
    if (!ReadAt(sink, size, directory, shape.CountBytes(), &bytes)) return false;
    const uint64_t count = ReadOrdered(bytes.data(), shape.CountBytes(), shape.bigEndian);
    const uint64_t entriesAt = directory + shape.CountBytes();
    // The read above proved that entriesAt lies within the size, so the subtraction cannot wrap,
    // and this bound keeps the product below from overflowing.
    if (count > (size - entriesAt) / shape.EntryBytes()) return false;
    std::vector<uint8_t> entries;
    if (!ReadAt(sink, size, entriesAt, count * shape.EntryBytes() + shape.FieldBytes(), &entries)) return false;
    // A null page skips only the matching; its entries are still read, because the link to the
    // next directory follows them.
    for (uint64_t i = 0; pages[page] != nullptr && i < count; ++i) {
      const uint8_t* e = entries.data() + i * shape.EntryBytes();
      const uint16_t tag = Read16(e, shape.bigEndian), type = Read16(e + 2, shape.bigEndian);
      const uint64_t n = ReadOrdered(e + 4, shape.FieldBytes(), shape.bigEndian);
      const auto own = std::find_if(pages[page]->entries.begin(), pages[page]->entries.end(), [&](const ExifEntry& o) {
        return o.tag == tag && o.type == type && o.count == n;
      });
      if (!IsRational(type) || own == pages[page]->entries.end()) continue;
      const uint64_t field = entriesAt + i * shape.EntryBytes() + 4 + shape.FieldBytes();
      // A value that fits the field sits in the entry itself. One fraction takes 8 bytes: it is
      // inline in BigTIFF's 8-byte field but behind an offset in a classic file's 4-byte one, as
      // two fractions are in both.
      const uint64_t at = n * 8 <= shape.FieldBytes() ? field : ReadOrdered(e + 4 + shape.FieldBytes(), shape.FieldBytes(), shape.bigEndian);
      // This read sizes the buffer and shows that the whole value lies inside the file before
      // anything is written there.
      if (!ReadAt(sink, size, at, n * 8, &value)) return false;
      if (!Restore(sink, *own, pages[page]->bigEndian, shape.bigEndian, at, value)) return false;
    }
    directory = ReadOrdered(entries.data() + count * shape.EntryBytes(), shape.FieldBytes(), shape.bigEndian);
  }
  return true;
}
