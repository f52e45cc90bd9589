// A JPEG's trailer: found, judged and appended again with its MPF index moved.
#include "host/formats/jpeg/jpeg_trailer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "host/formats/image_signature.h"
#include "host/formats/jpeg_markers.h"
#include "host/metadata/byte_order.h"

namespace {

constexpr char kMpfName[] = "MPF";  // with its terminating zero, four bytes
constexpr char kXmpName[] = "http://ns.adobe.com/xap/1.0/";
constexpr uint16_t kMpEntryTag = 0xB002;
constexpr uint16_t kUndefinedType = 7;
constexpr size_t kMpEntrySize = 16;

// An MPF index's entries, as a place in the bytes of its segment: the segment's data from the
// header (the byte order mark) on, and where the MP entries stand in it.
struct MpfIndex {
  size_t header = 0;   // in the file: the byte order mark the offsets count from
  size_t length = 0;   // bytes from the header to the segment's end
  bool bigEndian = false;
  size_t entries = 0;  // in the file
  size_t count = 0;
};

// The MP entries of an MPF segment whose data (after "MPF\0") starts at file[header] and runs
// for `length` bytes; false where there are none whole inside it.
bool ReadMpfIndex(const uint8_t* file, size_t header, size_t length, MpfIndex* index) {
  const uint8_t* h = file + header;
  if (length < 8) return false;
  const bool big = h[0] == 'M' && h[1] == 'M';
  if (!big && !(h[0] == 'I' && h[1] == 'I')) return false;
  if (Read16(h + 2, big) != 42) return false;
  const uint32_t ifd = Read32(h + 4, big);
  if (ifd > length || length - ifd < 2) return false;
  const size_t fields = Read16(h + ifd, big);
  if ((length - ifd - 2) / 12 < fields) return false;
  for (size_t i = 0; i < fields; ++i) {
    const uint8_t* field = h + ifd + 2 + 12 * i;
    if (Read16(field, big) != kMpEntryTag || Read16(field + 2, big) != kUndefinedType) continue;
    const uint32_t bytes = Read32(field + 4, big);
    const uint32_t at = Read32(field + 8, big);
    if (bytes % kMpEntrySize != 0 || bytes <= 4 || at > length || length - at < bytes) return false;
    *index = MpfIndex{header, length, big, header + at, bytes / kMpEntrySize};
    return true;
  }
  return false;
}

// The MPF index among the header's segments before the first scan, walked as they stand.
bool FindMpfIndex(const uint8_t* file, size_t size, MpfIndex* index) {
  if (size < 4 || file[0] != 0xFF || file[1] != kJpegSoi) return false;
  size_t at = 2;
  while (size - at >= 4 && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    if (marker == kJpegSos || marker == kJpegEoi) return false;
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const size_t length = size_t{file[at + 2]} << 8 | file[at + 3];
    if (length < 2 || size - at - 2 < length) return false;
    if (marker == kJpegApp2 && length >= 6 && std::memcmp(file + at + 4, kMpfName, 4) == 0) {
      return ReadMpfIndex(file, at + 8, length - 6, index);
    }
    at += 2 + length;
  }
  return false;
}

struct Span {
  uint64_t from, to;  // in the trailer
};

// The pictures the index points at after the first, as spans of the trailer; false where one
// lies elsewhere (inside the first picture, or past the file's end).
bool IndexedSpans(const uint8_t* file, const MpfIndex& index, size_t end, size_t trailerSize,
                  std::vector<Span>* spans) {
  for (size_t i = 0; i < index.count; ++i) {
    const uint8_t* entry = file + index.entries + kMpEntrySize * i;
    const uint64_t bytes = Read32(entry + 4, index.bigEndian);
    const uint64_t offset = Read32(entry + 8, index.bigEndian);
    if (offset == 0) continue;  // the first picture, this one
    const uint64_t at = index.header + offset;
    if (at < end || at - end > trailerSize || trailerSize - (at - end) < bytes) return false;
    spans->push_back(Span{at - end, at - end + bytes});
  }
  return true;
}

// The number after an XMP property's name, written as an attribute (Name="12") or an element
// (<Name>12</Name>); false where none follows it.
bool NumberAfter(const std::string& text, size_t at, uint64_t* value) {
  if (text.compare(at, 2, "=\"") == 0 || text.compare(at, 2, "='") == 0) {
    at += 2;
  } else if (text.compare(at, 1, ">") == 0) {
    at += 1;
  } else {
    return false;
  }
  uint64_t n = 0;
  size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 12; ++at, ++digits) {
    n = n * 10 + uint64_t(text[at] - '0');
  }
  if (digits == 0 || digits == 12) return false;
  *value = n;
  return true;
}

// Every value of a property in the XMP text, in order.
std::vector<uint64_t> NumbersOf(const std::string& text, const std::string& name) {
  std::vector<uint64_t> values;
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + name.size())) {
    uint64_t value = 0;
    if (NumberAfter(text, at + name.size(), &value)) values.push_back(value);
  }
  return values;
}

// The spans the XMP finds from the file's end: a motion photo's video by its distance from the
// end (GCamera:MicroVideoOffset), or a container's items after the first picture by their
// lengths and padding, laid out to the end (Container:Directory). One that is longer than the
// trailer finds nothing.
void SpansFromEnd(const std::vector<std::vector<uint8_t>>& segments, uint64_t trailerSize, std::vector<Span>* spans) {
  for (const std::vector<uint8_t>& segment : segments) {
    const size_t name = sizeof kXmpName;  // with its zero
    if (segment.size() < 4 + name || segment[1] != kJpegApp1 || std::memcmp(segment.data() + 4, kXmpName, name) != 0) {
      continue;
    }
    const std::string text(segment.begin() + 4 + long(name), segment.end());
    for (uint64_t distance : NumbersOf(text, "GCamera:MicroVideoOffset")) {
      if (distance > 0 && distance <= trailerSize) spans->push_back(Span{trailerSize - distance, trailerSize});
    }
    const size_t directory = text.find("Container:Directory");
    if (directory == std::string::npos) continue;
    const std::string items = text.substr(directory);
    uint64_t laid = 0;
    for (uint64_t n : NumbersOf(items, "Item:Length")) laid += n;
    for (uint64_t n : NumbersOf(items, "Item:Padding")) laid += n;
    if (laid > 0 && laid <= trailerSize) spans->push_back(Span{trailerSize - laid, trailerSize});
  }
}

// The span of a Samsung trailer ending the file: its directory (SEFH ... then its length and
// SEFT, little-endian) at the very end, each entry's block found back from the directory's own
// place, so the whole moves with the end unchanged. None where the directory is not whole or an
// entry points before the trailer; none for a trailer ending otherwise (one with a QDIO block
// counts its audio from the file's start).
void SamsungSpan(const std::vector<uint8_t>& trailer, std::vector<Span>* spans) {
  const size_t size = trailer.size();
  if (size < 8 || std::memcmp(trailer.data() + size - 4, "SEFT", 4) != 0) return;
  const uint32_t length = Read32(trailer.data() + size - 8, false);
  if (length < 12 || length >= 0x10000 || length > size - 8) return;
  const size_t directory = size - 8 - length;
  const uint8_t* d = trailer.data() + directory;
  if (std::memcmp(d, "SEFH", 4) != 0) return;
  const uint32_t count = Read32(d + 8, false);
  if (count > (length - 12) / 12) return;
  uint64_t first = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t back = Read32(d + 12 + 12 * size_t{i} + 4, false), bytes = Read32(d + 12 + 12 * size_t{i} + 8, false);
    if (back > directory || bytes > back || bytes < 8) return;
    first = std::max<uint64_t>(first, back);
  }
  spans->push_back(Span{directory - first, size});
}

// Whether the spans and padding between them cover the whole trailer.
bool Covered(const std::vector<uint8_t>& trailer, std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  uint64_t at = 0;
  for (const Span& span : spans) {
    if (span.from > at && HoldsData(trailer.data() + at, size_t(span.from - at))) return false;
    at = std::max(at, span.to);
  }
  return at >= trailer.size() || !HoldsData(trailer.data() + at, size_t(trailer.size() - at));
}

}  // namespace

bool IsMpfSegment(const std::vector<uint8_t>& segment) {
  return segment.size() >= 8 && segment[1] == kJpegApp2 && std::memcmp(segment.data() + 4, kMpfName, 4) == 0;
}

JpegTrailer ReadJpegTrailer(const uint8_t* file, size_t size, size_t end,
                            const std::vector<std::vector<uint8_t>>& segments) {
  JpegTrailer trailer;
  if (end > size) end = size;
  trailer.bytes.assign(file + end, file + size);
  std::vector<Span> spans;
  MpfIndex index;
  if (FindMpfIndex(file, end, &index)) {
    if (!IndexedSpans(file, index, end, trailer.bytes.size(), &spans)) return trailer;
    trailer.indexed = !spans.empty();
    trailer.endPastIndex = int64_t(end) - int64_t(index.header);
    trailer.firstEnd = end;
  }
  SpansFromEnd(segments, trailer.bytes.size(), &spans);
  SamsungSpan(trailer.bytes, &spans);
  trailer.placeable = Covered(trailer.bytes, std::move(spans));
  return trailer;
}

bool AppendJpegTrailer(const JpegTrailer& trailer, std::vector<uint8_t>* encoded) {
  const size_t end = encoded->size();
  if (trailer.indexed) {
    MpfIndex index;
    if (!FindMpfIndex(encoded->data(), end, &index)) return false;
    // Old offsets count from the old index to the old end; the pictures keep their places after
    // the new end, so each moves by how much farther the end now stands from the index.
    const int64_t shift = (int64_t(end) - int64_t(index.header)) - trailer.endPastIndex;
    for (size_t i = 0; i < index.count; ++i) {
      uint8_t* entry = encoded->data() + index.entries + kMpEntrySize * i;
      const bool first = Read32(entry + 8, index.bigEndian) == 0;
      uint8_t* field = first ? entry + 4 : entry + 8;
      // The first picture's size grows by what its end moved.
      const int64_t moved = first ? int64_t(end) - int64_t(trailer.firstEnd) : shift;
      const int64_t value = int64_t(Read32(field, index.bigEndian)) + moved;
      if (value < 0 || value > int64_t{0xFFFFFFFF}) return false;
      WriteOrdered(field, 4, uint64_t(value), index.bigEndian);
    }
  }
  encoded->insert(encoded->end(), trailer.bytes.begin(), trailer.bytes.end());
  return true;
}
