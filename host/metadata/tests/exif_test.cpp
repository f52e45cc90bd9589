// The EXIF model's walker and writer: every type at the ends of the four bytes an entry holds,
// rationals bit for bit in either byte order, sub-directories and the thumbnail found again,
// and maker notes at their place, moved, copied or named lost.
#include "host/metadata/exif.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/metadata/byte_order.h"
#include "host/metadata/maker_note.h"

namespace {

// Entry values are raw bytes in the model's byte order, so the caller passes the same bigEndian as
// the model it fills. Ordered({1, 60}, 4, false) gives 01 00 00 00 3C 00 00 00.
std::vector<uint8_t> Ordered(std::initializer_list<uint32_t> values, size_t bytes, bool bigEndian) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) AppendOrdered(&out, bytes, v, bigEndian);
  return out;
}

// Uses EXPECT_TRUE because gtest's ASSERT macros need a function returning void. After a failed
// parse the caller still gets the model as far as it was filled. Without a `lost` argument the
// names are collected and dropped, so a test that cares about them must pass its own.
Exif Parsed(const std::vector<uint8_t>& bytes, std::vector<std::string>* lost = nullptr) {
  Exif exif;
  std::vector<std::string> names;
  EXPECT_TRUE(ParseExif(bytes.data(), bytes.size(), &exif, lost != nullptr ? lost : &names));
  return exif;
}

// The writer chooses between the entry's field and a separate place by value.size() <=
// FieldBytes(), so each type is tried on both sides of that limit. Three SHORTs take 6 bytes and
// go outside, two take exactly 4 and stay.
TEST(ExifWriter, KeepsEveryTypeAtTheEndsOfTheEntrysOwnFourBytes) {
  // type, count: the value that fills the entry's four bytes, and the least that lies outside
  const struct {
    uint16_t type;
    // Types of eight bytes have 0 as their inside count, since not even one such value fits in
    // four bytes. Their inside case is therefore an entry with an empty value.
    uint32_t inside, outside;
  } kTypes[] = {{kExifByte, 4, 5},     {kExifAscii, 4, 5},     {kExifShort, 2, 3},     {kExifLong, 1, 2},
                {kExifRational, 0, 1}, {kExifSByte, 4, 5},     {kExifUndefined, 4, 5}, {kExifSShort, 2, 3},
                {kExifSLong, 1, 2},    {kExifSRational, 0, 1}, {kExifFloat, 1, 2},     {kExifDouble, 0, 1},
                {kExifIfd, 1, 2},      {kExifLong8, 0, 1},     {kExifSLong8, 0, 1},    {kExifIfd8, 0, 1}};
  for (bool bigEndian : {false, true}) {
    for (const auto& t : kTypes) {
      for (uint32_t count : {t.inside, t.outside}) {
        Exif exif;
        exif.bigEndian = bigEndian;
        exif.ifd0.present = true;
        std::vector<uint8_t> value(count * ExifTypeSize(t.type));
        // Each byte of a value differs from the others, so a shifted, swapped or cut value fails
        // the comparison.
        for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(0xA0 + i);
        exif.ifd0.entries.push_back(ExifEntry{0x9000, t.type, count, value});
        // A second entry follows directly, so a value that ran over its four-byte field would
        // damage this one. Its higher tag keeps the directory in ascending order.
        exif.ifd0.entries.push_back(ExifEntry{0x9001, kExifShort, 1, Ordered({7}, 2, bigEndian)});
        const std::vector<uint8_t> bytes = WriteExif(exif, nullptr);
        EXPECT_EQ(Parsed(bytes), exif) << "type " << t.type << " count " << count << " big-endian " << bigEndian;
      }
    }
  }
}

TEST(ExifWriter, KeepsATypeOfNoKnownSizeAsItsFourBytes) {
  Exif exif;
  exif.ifd0.present = true;
  // The count of 3 says nothing about the value's length here: with no known size, the four bytes
  // of the field are the value. The writer copies them into the field and turns no bytes, whatever
  // the order.
  exif.ifd0.entries.push_back(ExifEntry{0x9000, 14, 3, {1, 2, 3, 4}});
  EXPECT_EQ(Parsed(WriteExif(exif, nullptr)), exif);
}

// A rational must be turned as two units of four bytes, not one of eight. 1/60 in little-endian is
// 01 00 00 00 3C 00 00 00. Turned by fours it becomes 00 00 00 01 00 00 00 3C, while reversing all
// eight bytes would give 60/1.
TEST(ExifWriter, WritesRationalsBitForBitInEitherOrder) {
  // Numerators and denominators a float would not keep, and each end of 32 bits.
  const uint32_t kPairs[][2] = {
      {1, 60}, {14, 5}, {1024, 3}, {0, 0}, {0xFFFFFFFF, 1}, {1, 0xFFFFFFFF}, {0x80000000, 0xFFFFFFFD}};
  for (bool from : {false, true}) {
    for (bool to : {false, true}) {
      Exif exif;
      exif.bigEndian = from;
      exif.exif.present = true;
      for (uint16_t type : {kExifRational, kExifSRational}) {
        std::vector<uint8_t> value;
        for (const auto& p : kPairs) {
          AppendOrdered(&value, 4, p[0], from);
          AppendOrdered(&value, 4, p[1], from);
        }
        // Seven pairs make 56 bytes, so both values lie outside their entries and the offsets to
        // them are tested as well.
        exif.exif.entries.push_back(ExifEntry{uint16_t(type == kExifRational ? 0x829A : 0x9201), type, 7, value});
      }
      std::vector<std::string> lost;
      const TiffSubDirectories sub = WriteTiffSubDirectories(exif, 8, to, false, &lost);
      // Eight filler bytes stand where a TIFF header would be, matching the `at` of 8 given to the
      // writer. Offsets count from the file's start, so the block must begin exactly there. The
      // reader gets the directory's offset as an argument and needs no header contents.
      std::vector<uint8_t> file(8);
      file.insert(file.end(), sub.bytes.begin(), sub.bytes.end());
      Exif back;
      ASSERT_TRUE(ParseTiffSubDirectories(file.data(), file.size(), to, false, sub.exifAt, 0, &back));
      ASSERT_EQ(back.exif.entries.size(), 2u);
      for (const ExifEntry& e : back.exif.entries) {
        for (size_t i = 0; i < 7; ++i) {
          // The bytes are now in the file's order, so they are read with `to`. Pair i starts at 8
          // * i, its denominator four bytes later.
          EXPECT_EQ(Read32(e.value.data() + 8 * i, to), kPairs[i][0])
              << "pair " << i << " from " << from << " to " << to;
          EXPECT_EQ(Read32(e.value.data() + 8 * i + 4, to), kPairs[i][1])
              << "pair " << i << " from " << from << " to " << to;
        }
      }
      EXPECT_TRUE(lost.empty());
    }
  }
}

// IFD0 with EXIF (and its Interop), GPS and IFD1 with a thumbnail.
Exif WholeExif(bool bigEndian) {
  // Pointer values are zeros because the model reads them as zeros and the writer fills in the
  // real offsets. Anything else here would make the comparison after a round trip fail.
  Exif exif;
  exif.bigEndian = bigEndian;
  exif.ifd0.present = exif.exif.present = exif.gps.present = exif.interop.present = exif.ifd1.present = true;
  exif.ifd0.entries = {ExifEntry{kExifTagMake, kExifAscii, 6, {'C', 'a', 'n', 'o', 'n', 0}},
                       ExifEntry{kExifTagExifIfd, kExifLong, 1, {0, 0, 0, 0}},
                       ExifEntry{kExifTagGpsIfd, kExifIfd, 1, {0, 0, 0, 0}}};
  exif.exif.entries = {ExifEntry{0x829A, kExifRational, 1, Ordered({1, 60}, 4, bigEndian)},
                       ExifEntry{kExifTagInteropIfd, kExifLong, 1, {0, 0, 0, 0}}};
  exif.exif.pointerType = kExifLong;
  // Must agree with the type of the GPS entry in IFD0 above. The writer takes the type from the
  // entry if there is one and from pointerType only when it has to add the entry.
  exif.gps.pointerType = kExifIfd;
  exif.gps.entries = {ExifEntry{2, kExifRational, 3, Ordered({35, 1, 41, 1, 2234, 100}, 4, bigEndian)}};
  exif.interop.entries = {ExifEntry{1, kExifAscii, 4, {'R', '9', '8', 0}}};
  exif.ifd1.entries = {ExifEntry{kExifTagThumbnailOffset, kExifLong, 1, {0, 0, 0, 0}},
                       ExifEntry{kExifTagThumbnailLength, kExifLong, 1, Ordered({5}, 4, bigEndian)}};
  // The size must equal the 5 in the thumbnail length entry: the writer fills in the offset but
  // copies the length as the model has it.
  exif.thumbnail = {0xFF, 0xD8, 0x00, 0xFF, 0xD9};
  return exif;
}

TEST(ExifWriter, FindsEveryDirectoryAndTheThumbnailAgain) {
  for (bool bigEndian : {false, true}) {
    const Exif exif = WholeExif(bigEndian);
    const std::vector<uint8_t> bytes = WriteExif(exif, nullptr);
    EXPECT_EQ(Parsed(bytes), exif) << "big-endian " << bigEndian;
    // Each directory starts on a word boundary, as TIFF asks.
    EXPECT_EQ(Read32(bytes.data() + 4, bigEndian) % 2, 0u);
  }
}

TEST(ExifWriter, AddsAPointerTheModelLacksAndDropsOneToNothing) {
  Exif exif = WholeExif(false);
  // The writer adds the missing entry with gps.pointerType, before the first entry of a higher
  // tag, so the directory stays sorted.
  exif.ifd0.entries.erase(exif.ifd0.entries.begin() + 2);  // the GPS pointer gone, the directory kept
  // WriteDirectory skips a pointer tag whose directory is not present. Written out, it would carry
  // a zero offset that leads nowhere.
  exif.interop.present = false;                            // the Interop pointer kept, its directory gone
  const Exif back = Parsed(WriteExif(exif, nullptr));
  EXPECT_TRUE(back.gps.present);
  EXPECT_NE(FindExifEntry(back.ifd0, kExifTagGpsIfd), nullptr);
  EXPECT_FALSE(back.interop.present);
  EXPECT_EQ(FindExifEntry(back.exif, kExifTagInteropIfd), nullptr);
}

TEST(ExifReader, NamesADirectoryOutsideTheBytes) {
  std::vector<uint8_t> bytes = WriteExif(WholeExif(false), nullptr);
  const Exif whole = Parsed(bytes);
  // The GPS pointer's value moved past the end.
  const uint32_t ifd0 = Read32(bytes.data() + 4, false);
  for (uint32_t i = 0; i < Read16(bytes.data() + ifd0, false); ++i) {
    uint8_t* e = bytes.data() + ifd0 + 2 + 12 * i;
    // The last byte of the structure lies inside it, but a directory's two-byte count does not fit
    // there, so this is the closest miss. The value field is 8 bytes into the 12-byte entry, after
    // tag, type and count.
    if (Read16(e, false) == kExifTagGpsIfd) WriteOrdered(e + 8, 4, bytes.size() - 1, false);
  }
  std::vector<std::string> lost;
  const Exif cut = Parsed(bytes, &lost);
  EXPECT_FALSE(cut.gps.present);
  // The pointer goes along with its directory, so writing this model again leaves no dangling GPS
  // entry.
  EXPECT_EQ(FindExifEntry(cut.ifd0, kExifTagGpsIfd), nullptr);
  EXPECT_EQ(lost, std::vector<std::string>{"GPS"});
  EXPECT_EQ(cut.exif, whole.exif);
}

// A maker note as Canon's: a directory at its start, its values counted from the TIFF header
// of the EXIF it lies in at `offset`: one SHORT inline, one of 3 LONGs out of line.
std::vector<uint8_t> HeaderCountedNote(uint32_t offset, bool bigEndian) {
  // The note is 42 bytes: a count (2), two entries (24), the link (4) and three LONGs (12). The
  // LONGs start at 30 and end exactly at the note's end, so an offset too large by one already
  // points outside.
  std::vector<uint8_t> note;
  AppendOrdered(&note, 2, 2, bigEndian);
  for (uint32_t v : {1u, 3u}) AppendOrdered(&note, 2, v, bigEndian);  // tag 1, SHORT, 1 of them
  AppendOrdered(&note, 4, 1, bigEndian);
  AppendOrdered(&note, 4, 9, bigEndian);
  for (uint32_t v : {2u, 4u}) AppendOrdered(&note, 2, v, bigEndian);  // tag 2, LONG, 3 of them
  AppendOrdered(&note, 4, 3, bigEndian);
  AppendOrdered(&note, 4, offset + 30, bigEndian);  // after the directory and its link
  AppendOrdered(&note, 4, 0, bigEndian);
  for (uint32_t v : {11u, 22u, 33u}) AppendOrdered(&note, 4, v, bigEndian);
  return note;
}

// The three LONGs of a header-counted note lying at `at` of the structure `bytes`.
std::vector<uint32_t> NoteValues(const std::vector<uint8_t>& bytes, uint64_t at, bool bigEndian) {
  // The second entry's value field is at byte 22 of the note. It holds an offset from the
  // structure's start, so following it finds the LONGs only if the field agrees with where the
  // note now lies.
  const uint32_t values = Read32(bytes.data() + at + 2 + 12 + 8, bigEndian);
  std::vector<uint32_t> out;
  for (int i = 0; i < 3; ++i)
    out.push_back(values + 4 * i + 4 <= bytes.size() ? Read32(bytes.data() + values + 4 * i, bigEndian) : 0);
  return out;
}

TEST(MakerNote, TellsHowItsOffsetsCount) {
  const struct {
    const char* name;
    std::vector<uint8_t> note;
    uint32_t offset;
    MakerNoteBase base;
  } kCases[] = {
      {"from the TIFF header", HeaderCountedNote(600, false), 600, MakerNoteBase::TiffHeader},
      {"from the note", HeaderCountedNote(0, false), 600, MakerNoteBase::Own},
      {"no value out of line", {1, 0, 1, 0, 3, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}, 600, MakerNoteBase::Own},
      {"a signature of its own", {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'M', 'M', 0, 42}, 600, MakerNoteBase::Own},
      {"no directory", {'n', 'o', 't', 'e', ' ', 't', 'e', 'x', 't'}, 600, MakerNoteBase::Opaque},
      // a value that ends one byte past the note, counted either way
      {"a value past the end", HeaderCountedNote(601, false), 600, MakerNoteBase::Opaque},
  };
  // With the note at 600, a field of 630 is byte 30 of the note and its 12 bytes end at 42,
  // inside. A field of 30 is negative counted from the header but fits counted from the note. A
  // field of 631 ends at 43 one way and lies far outside the other, so neither base holds.
  for (const auto& c : kCases) {
    EXPECT_EQ(ClassifyMakerNote(c.note.data(), c.note.size(), c.offset, false).base, c.base) << c.name;
  }
}

TEST(MakerNote, StaysAtItsOffsetOrMovesWithItsOffsets) {
  // Repeats kMostPadding, which is local to the writer's source, so the two must change together.
  const uint64_t kPadding = 64 * 1024;  // the most padding a note is kept at its place with
  const struct {
    const char* name;
    uint32_t offset;  // where the note lay
    uint64_t at;      // where the sub-directories are written
    bool kept;        // at its offset, bytes unchanged
  } kCases[] = {
      {"at the very start of the block", 200, 200, true},
      {"after the block's start", 400, 200, true},
      {"the most padding", static_cast<uint32_t>(200 + kPadding), 200, true},
      {"a word more than the most padding", static_cast<uint32_t>(200 + kPadding + 2), 200, false},
      {"before the block", 198, 200, false},
      {"on an odd offset", 401, 200, false},
  };
  for (bool bigEndian : {false, true}) {
    for (const auto& c : kCases) {
      Exif exif;
      exif.bigEndian = bigEndian;
      exif.exif.present = true;
      const std::vector<uint8_t> note = HeaderCountedNote(c.offset, bigEndian);
      // The rational needs a place of its own around the note. With the note kept at 200 to 242,
      // the 30-byte directory would collide with it, so it goes to 242 and the rational to 272.
      exif.exif.entries = {ExifEntry{0x829A, kExifRational, 1, Ordered({1, 60}, 4, bigEndian)},
                           ExifEntry{kExifTagMakerNote, kExifUndefined, static_cast<uint32_t>(note.size()), note}};
      exif.makerNote = ClassifyMakerNote(note.data(), note.size(), c.offset, bigEndian);
      ASSERT_EQ(exif.makerNote.base, MakerNoteBase::TiffHeader) << c.name;
      std::vector<std::string> lost;
      const TiffSubDirectories sub = WriteTiffSubDirectories(exif, c.at, bigEndian, false, &lost);
      std::vector<uint8_t> file(c.at);
      file.insert(file.end(), sub.bytes.begin(), sub.bytes.end());
      Exif back;
      ASSERT_TRUE(ParseTiffSubDirectories(file.data(), file.size(), bigEndian, false, sub.exifAt, 0, &back)) << c.name;
      EXPECT_TRUE(lost.empty()) << c.name;
      // A moved note follows the directory and the rational: 200 + 30 + 8 = 238. None of the moved
      // cases lay there before, so a differing offset proves the move.
      EXPECT_EQ(back.makerNote.offset == c.offset, c.kept) << c.name;
      EXPECT_EQ(back.makerNote.base, MakerNoteBase::TiffHeader) << c.name;
      // For the note from 198 the field must change from 228 to 268, which is 238 + 30. Left
      // unchanged it would miss the LONGs.
      EXPECT_EQ(NoteValues(file, back.makerNote.offset, bigEndian), (std::vector<uint32_t>{11, 22, 33})) << c.name;
      EXPECT_EQ(back.exif.entries[0], exif.exif.entries[0]) << c.name;
    }
  }
}

TEST(MakerNote, OneOfNoKnownLayoutIsKeptInPlaceOrNamedLost) {
  const std::vector<uint8_t> note = {'n', 'o', 't', 'e', ' ', 't', 'e', 'x', 't', '!'};
  // At 200 the note is at the block's start and can stay. At 198 it lies before the block, and
  // with no known offsets to rewrite it cannot move either, so its entry is left out and its name
  // reported.
  for (uint32_t offset : {200u, 198u}) {
    Exif exif;
    exif.exif.present = true;
    exif.exif.entries = {ExifEntry{kExifTagMakerNote, kExifUndefined, 10, note}};
    exif.makerNote = ClassifyMakerNote(note.data(), note.size(), offset, false);
    std::vector<std::string> lost;
    const TiffSubDirectories sub = WriteTiffSubDirectories(exif, 200, false, false, &lost);
    std::vector<uint8_t> file(200);
    file.insert(file.end(), sub.bytes.begin(), sub.bytes.end());
    Exif back;
    ASSERT_TRUE(ParseTiffSubDirectories(file.data(), file.size(), false, false, sub.exifAt, 0, &back));
    if (offset == 200) {
      EXPECT_TRUE(lost.empty());
      EXPECT_EQ(back.exif.entries, exif.exif.entries);
      EXPECT_EQ(back.makerNote.offset, 200u);
    } else {
      EXPECT_EQ(lost, std::vector<std::string>{"maker note"});
      EXPECT_EQ(FindExifEntry(back.exif, kExifTagMakerNote), nullptr);
    }
  }
}

}  // namespace

namespace {

TEST(ExifReader, TakesTheFirstOfTwoMakerNotesAndNamesTheOther) {
  Exif exif;
  exif.ifd0.present = exif.exif.present = true;
  // Notes of four bytes, held in their entries: no place of theirs to keep.
  const std::vector<uint8_t> first = {'o', 'n', 'e', '!'}, second = {'t', 'w', 'o', '!'};
  // PlaceMakerNote leaves notes of up to four bytes alone, and the writer does not look for
  // duplicates, so both entries reach the reader.
  exif.exif.entries = {ExifEntry{kExifTagMakerNote, kExifUndefined, 4, first},
                       ExifEntry{kExifTagMakerNote, kExifUndefined, 4, second}};
  std::vector<std::string> lost;
  const Exif back = Parsed(WriteExif(exif, nullptr), &lost);
  ASSERT_EQ(back.exif.entries.size(), 1u);
  EXPECT_EQ(back.exif.entries[0].value, first);
  // The reader reports the dropped entry under the name of its directory, not as "maker note",
  // which is the writer's name for a note it could not place.
  EXPECT_EQ(lost, std::vector<std::string>{"EXIF"});
}

}  // namespace
