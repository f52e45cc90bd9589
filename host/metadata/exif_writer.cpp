// The EXIF writer: each directory with its entries as the model holds them, their values placed
// after it, the sub-directories after those, all around the one range a maker note may keep.
#include <algorithm>

#include "host/metadata/byte_order.h"
#include "host/metadata/directory_shape.h"
#include "host/metadata/exif.h"
#include "host/metadata/maker_note.h"

namespace {

// A maker note left where it lay may be padded up to by no more than this: beyond, a TIFF header
// note has its offsets moved instead (a note that cannot be moved is still kept at its place).
constexpr uint64_t kMostPadding = 64 * 1024;

// The bytes being written, from offset `base` of the structure, with one range kept free.
class Layout {
 public:
  Layout(uint64_t base, uint64_t keptFrom, uint64_t keptTo) : base_(base), keptFrom_(keptFrom), keptTo_(keptTo) {}
  // A place for `bytes` bytes on a word boundary, clear of the kept range.
  uint64_t Place(uint64_t bytes) {
    uint64_t at = base_ + out_.size();
    at += at & 1;
    if (bytes != 0 && at < keptTo_ && at + bytes > keptFrom_) at = keptTo_ + (keptTo_ & 1);
    Reach(at + bytes);
    return at;
  }
  void Reach(uint64_t end) {
    if (end > base_ + out_.size()) out_.resize(static_cast<size_t>(end - base_), 0);
  }
  uint8_t* At(uint64_t offset) { return out_.data() + (offset - base_); }
  std::vector<uint8_t>& Bytes() { return out_; }

 private:
  uint64_t base_, keptFrom_, keptTo_;
  std::vector<uint8_t> out_;
};

// A value in the output's byte order: each unit of the type turned where the orders differ.
std::vector<uint8_t> InOrder(const ExifEntry& entry, bool from, bool to) {
  std::vector<uint8_t> value = entry.value;
  size_t unit = ExifTypeSize(entry.type);
  if (entry.type == kExifRational || entry.type == kExifSRational) unit = 4;
  if (from == to || unit <= 1 || value.size() % unit != 0) return value;
  for (size_t i = 0; i < value.size(); i += unit) std::reverse(value.begin() + i, value.begin() + i + unit);
  return value;
}

struct Writer {
  const Exif& exif;
  DirectoryShape shape;
  Layout layout;
  uint64_t noteAt;  // where the maker note goes (0: placed as any value is)
  bool moveNote;
  std::vector<std::string>* lost;

  // Writes a directory with the pointer entries of `pointers` (tag, the sub-directory's type)
  // added where the model lacks them; returns its offset, and the place of each pointer's value
  // and of its link to the next directory.
  struct Placed {
    uint64_t at = 0;
    uint64_t link = 0;
    struct Field {
      uint16_t tag;
      uint64_t at;
      size_t bytes;
    };
    std::vector<Field> fields;
  };
  Placed WriteDirectory(const ExifDirectory& dir, ExifKind kind,
                        const std::vector<std::pair<uint16_t, uint16_t>>& pointers) {
    std::vector<ExifEntry> entries;
    for (const ExifEntry& e : dir.entries) {
      const bool pointer =
          std::any_of(pointers.begin(), pointers.end(), [&](const auto& p) { return p.first == e.tag; });
      if (IsExifPointer(kind, e.tag) && !pointer) continue;  // points at nothing the model holds
      if (e.tag == kExifTagMakerNote && &dir == &exif.exif && noteAt == UINT64_MAX) continue;  // named lost
      entries.push_back(e);
    }
    for (const auto& p : pointers) {
      if (std::none_of(entries.begin(), entries.end(), [&](const ExifEntry& e) { return e.tag == p.first; })) {
        ExifEntry e;
        e.tag = p.first;
        e.type = p.second;
        e.count = 1;
        e.value.assign(ExifTypeSize(p.second), 0);
        auto after = std::find_if(entries.begin(), entries.end(), [&](const ExifEntry& x) { return x.tag > p.first; });
        entries.insert(after, e);
      }
    }
    Placed placed;
    const uint64_t size = shape.CountBytes() + entries.size() * shape.EntryBytes() + shape.FieldBytes();
    placed.at = layout.Place(size);
    WriteOrdered(layout.At(placed.at), shape.CountBytes(), entries.size(), shape.bigEndian);
    placed.link = placed.at + size - shape.FieldBytes();
    for (size_t i = 0; i < entries.size(); ++i) {
      const ExifEntry& e = entries[i];
      const uint64_t at = placed.at + shape.CountBytes() + i * shape.EntryBytes();
      WriteOrdered(layout.At(at), 2, e.tag, shape.bigEndian);
      WriteOrdered(layout.At(at + 2), 2, e.type, shape.bigEndian);
      WriteOrdered(layout.At(at + 4), shape.FieldBytes(), e.count, shape.bigEndian);
      const uint64_t field = at + 4 + shape.FieldBytes();
      const bool pointer =
          std::any_of(pointers.begin(), pointers.end(), [&](const auto& p) { return p.first == e.tag; });
      if (pointer) {
        placed.fields.push_back({e.tag, field, std::min(ExifTypeSize(e.type), shape.FieldBytes())});
        continue;
      }
      std::vector<uint8_t> value =
          e.tag == kExifTagMakerNote && &dir == &exif.exif ? e.value : InOrder(e, exif.bigEndian, shape.bigEndian);
      if (ExifTypeSize(e.type) == 0 || value.size() <= shape.FieldBytes()) {
        std::copy(value.begin(), value.end(), layout.At(field));
        continue;
      }
      uint64_t valueAt = 0;
      if (e.tag == kExifTagMakerNote && &dir == &exif.exif && noteAt != 0) {
        valueAt = noteAt;
        layout.Reach(valueAt + value.size());
      } else {
        valueAt = layout.Place(value.size());
      }
      if (e.tag == kExifTagMakerNote && &dir == &exif.exif && moveNote) {
        MoveMakerNote(exif.makerNote, static_cast<uint32_t>(valueAt), &value);
      }
      std::copy(value.begin(), value.end(), layout.At(valueAt));
      WriteOrdered(layout.At(field), shape.FieldBytes(), valueAt, shape.bigEndian);
    }
    return placed;
  }

  void Point(const Placed& from, uint16_t tag, uint64_t to) {
    for (const auto& f : from.fields) {
      if (f.tag == tag) WriteOrdered(layout.At(f.at), f.bytes, to, shape.bigEndian);
    }
  }

  // The EXIF directory and the Interop directory it points at; the EXIF directory's offset.
  uint64_t WriteExifAndInterop() {
    std::vector<std::pair<uint16_t, uint16_t>> pointers;
    if (exif.interop.present) pointers.emplace_back(kExifTagInteropIfd, exif.interop.pointerType);
    const Placed placed = WriteDirectory(exif.exif, ExifKind::Exif, pointers);
    if (exif.interop.present) Point(placed, kExifTagInteropIfd, WriteDirectory(exif.interop, ExifKind::Interop, {}).at);
    return placed.at;
  }
};

// Where the maker note goes: at its own offset where that is free and near enough (0: placed as
// any value, UINT64_MAX: it cannot be kept), and whether its offsets move with it.
void PlaceMakerNote(const Exif& exif, uint64_t first, bool orderKept, uint64_t* at, bool* move) {
  *at = 0;
  *move = false;
  const ExifEntry* note = FindExifEntry(exif.exif, kExifTagMakerNote);
  if (note == nullptr || note->value.size() <= 4) return;
  const MakerNoteBase base = exif.makerNote.base;
  const uint64_t own = exif.makerNote.offset;
  const bool free = own >= first && own % 2 == 0;
  if (base == MakerNoteBase::Own && orderKept) return;
  if (free && (own - first <= kMostPadding || base != MakerNoteBase::TiffHeader)) {
    *at = own;
    return;
  }
  std::vector<uint8_t> probe = note->value;
  if (base == MakerNoteBase::TiffHeader && MoveMakerNote(exif.makerNote, exif.makerNote.offset, &probe)) {
    *move = true;
    return;
  }
  if (base == MakerNoteBase::Own) return;  // its bytes in the order they were, as any reader finds them
  *at = UINT64_MAX;
}

}  // namespace

bool MakerNotePlaceable(const Exif& exif, uint64_t first) {
  uint64_t at = 0;
  bool move = false;
  if (!exif.exif.present) return true;
  PlaceMakerNote(exif, first, true, &at, &move);
  return at != UINT64_MAX;
}

void DropMakerNote(Exif* exif) {
  std::vector<ExifEntry>& entries = exif->exif.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const ExifEntry& e) { return e.tag == kExifTagMakerNote; }),
                entries.end());
  exif->makerNote = MakerNoteLayout{};
}

std::vector<uint8_t> WriteExif(const Exif& exif, std::vector<std::string>* lost) {
  uint64_t noteAt = 0;
  bool move = false;
  const ExifEntry* note = exif.exif.present ? FindExifEntry(exif.exif, kExifTagMakerNote) : nullptr;
  // Past the header, IFD0's and the EXIF directory's entries: the least a note's place may be.
  PlaceMakerNote(exif, 8, true, &noteAt, &move);
  if (noteAt == UINT64_MAX && lost != nullptr) lost->push_back("maker note");
  const uint64_t keptFrom = noteAt != 0 && noteAt != UINT64_MAX ? noteAt : 0;
  const uint64_t keptTo = keptFrom != 0 ? keptFrom + note->value.size() : 0;
  Writer w{exif, DirectoryShape{exif.bigEndian, false}, Layout(0, keptFrom, keptTo), noteAt, move, lost};
  const uint64_t header = w.layout.Place(8);
  uint8_t* h = w.layout.At(header);
  h[0] = h[1] = exif.bigEndian ? 'M' : 'I';
  WriteOrdered(h + 2, 2, 42, exif.bigEndian);
  std::vector<std::pair<uint16_t, uint16_t>> pointers;
  if (exif.exif.present) pointers.emplace_back(kExifTagExifIfd, exif.exif.pointerType);
  if (exif.gps.present) pointers.emplace_back(kExifTagGpsIfd, exif.gps.pointerType);
  const Writer::Placed zero = w.WriteDirectory(exif.ifd0, ExifKind::Zero, pointers);
  WriteOrdered(w.layout.At(4), 4, zero.at, exif.bigEndian);
  if (exif.exif.present) w.Point(zero, kExifTagExifIfd, w.WriteExifAndInterop());
  if (exif.gps.present) w.Point(zero, kExifTagGpsIfd, w.WriteDirectory(exif.gps, ExifKind::Gps, {}).at);
  if (exif.ifd1.present) {
    std::vector<std::pair<uint16_t, uint16_t>> thumb;
    const ExifEntry* offset = FindExifEntry(exif.ifd1, kExifTagThumbnailOffset);
    if (offset != nullptr && !exif.thumbnail.empty()) thumb.emplace_back(kExifTagThumbnailOffset, offset->type);
    const Writer::Placed one = w.WriteDirectory(exif.ifd1, ExifKind::One, thumb);
    WriteOrdered(w.layout.At(zero.link), 4, one.at, exif.bigEndian);
    if (!thumb.empty()) {
      const uint64_t at = w.layout.Place(exif.thumbnail.size());
      std::copy(exif.thumbnail.begin(), exif.thumbnail.end(), w.layout.At(at));
      w.Point(one, kExifTagThumbnailOffset, at);
    }
  }
  if (keptTo != 0) w.layout.Reach(keptTo);
  return std::move(w.layout.Bytes());
}

TiffSubDirectories WriteTiffSubDirectories(const Exif& exif, uint64_t at, bool bigEndian, bool bigTiff,
                                           std::vector<std::string>* lost) {
  uint64_t noteAt = 0;
  bool move = false;
  const ExifEntry* note = exif.exif.present ? FindExifEntry(exif.exif, kExifTagMakerNote) : nullptr;
  PlaceMakerNote(exif, at, exif.bigEndian == bigEndian, &noteAt, &move);
  if (noteAt == UINT64_MAX && lost != nullptr) lost->push_back("maker note");
  const uint64_t keptFrom = noteAt != 0 && noteAt != UINT64_MAX ? noteAt : 0;
  const uint64_t keptTo = keptFrom != 0 ? keptFrom + note->value.size() : 0;
  Writer w{exif, DirectoryShape{bigEndian, bigTiff}, Layout(at, keptFrom, keptTo), noteAt, move, lost};
  TiffSubDirectories out;
  if (exif.exif.present) out.exifAt = w.WriteExifAndInterop();
  if (exif.gps.present) out.gpsAt = w.WriteDirectory(exif.gps, ExifKind::Gps, {}).at;
  if (keptTo != 0) w.layout.Reach(keptTo);
  out.bytes = std::move(w.layout.Bytes());
  return out;
}
