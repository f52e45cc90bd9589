// Each tag taken from libtiff as it holds it and handed back the same way, so that no tag needs
// code of its own beyond the few libtiff keeps outside its list of custom values.
#include "host/formats/tiff/tiff_tags.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "host/formats/tiff/tiff_directory.h"
#include "host/metadata/byte_order.h"

namespace {

// How the pixels are laid out, coded and measured: the writer states these itself.
bool IsLayoutTag(uint32_t tag) {
  // The entries are 16 bits wide while `tag` has 32, so a number above 65535 matches none of them.
  // NameUncarried passes over a tag found here without a word: adding one to the table hides its
  // loss from the user.
  static const uint16_t kLayout[] = {
      TIFFTAG_OSUBFILETYPE, TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_BITSPERSAMPLE,
      TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC, TIFFTAG_THRESHHOLDING, TIFFTAG_FILLORDER,
      TIFFTAG_STRIPOFFSETS, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_ROWSPERSTRIP, TIFFTAG_STRIPBYTECOUNTS,
      TIFFTAG_MINSAMPLEVALUE, TIFFTAG_MAXSAMPLEVALUE, TIFFTAG_PLANARCONFIG, TIFFTAG_T4OPTIONS,
      TIFFTAG_T6OPTIONS, TIFFTAG_PREDICTOR, TIFFTAG_COLORMAP, TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH,
      TIFFTAG_TILEOFFSETS, TIFFTAG_TILEBYTECOUNTS, TIFFTAG_BADFAXLINES, TIFFTAG_CLEANFAXDATA,
      TIFFTAG_CONSECUTIVEBADFAXLINES, TIFFTAG_INKSET, TIFFTAG_NUMBEROFINKS, TIFFTAG_DOTRANGE,
      TIFFTAG_EXTRASAMPLES, TIFFTAG_SAMPLEFORMAT, TIFFTAG_SMINSAMPLEVALUE, TIFFTAG_SMAXSAMPLEVALUE,
      TIFFTAG_JPEGTABLES, TIFFTAG_JPEGPROC, TIFFTAG_JPEGIFOFFSET, TIFFTAG_JPEGIFBYTECOUNT,
      TIFFTAG_JPEGRESTARTINTERVAL, TIFFTAG_JPEGLOSSLESSPREDICTORS, TIFFTAG_JPEGPOINTTRANSFORM,
      TIFFTAG_JPEGQTABLES, TIFFTAG_JPEGDCTABLES, TIFFTAG_JPEGACTABLES, TIFFTAG_YCBCRCOEFFICIENTS,
      TIFFTAG_YCBCRSUBSAMPLING, TIFFTAG_YCBCRPOSITIONING, TIFFTAG_REFERENCEBLACKWHITE,
      TIFFTAG_MATTEING, TIFFTAG_DATATYPE, TIFFTAG_IMAGEDEPTH, TIFFTAG_TILEDEPTH};
  return std::find(std::begin(kLayout), std::end(kLayout), tag) != std::end(kLayout);
}


// Such a value is a position in the input file and would point at unrelated bytes in the output.
// CaptureCustomTags drops it unhandled, so NameUncarried can still name it.
bool IsOffsetType(int type) { return type == TIFF_IFD || type == TIFF_IFD8; }

// Takes one custom value from libtiff; false for a tag it holds in no form this can give back.
bool CaptureTag(TIFF* in, uint32_t tag, TiffValuePool* pool, TiffTagValue* value) {
  // libtiff returns DotRange through two separate uint16_t pointers, a form that none of the
  // branches below passes, so it is refused before any call to TIFFGetField.
  const TIFFField* field = TIFFFindField(in, tag, TIFF_ANY);
  if (field == nullptr || tag == TIFFTAG_DOTRANGE) return false;
  value->tag = tag;
  value->type = TIFFFieldDataType(field);
  value->anonymous = TIFFFieldIsAnonymous(field) != 0;
  // Size of one element as libtiff holds it in memory, which may differ from the file: a rational
  // takes 8 bytes there but is commonly a 4-byte float here.
  const int unit = TIFFFieldSetGetSize(field);
  const int readCount = TIFFFieldReadCount(field);
  if (unit <= 0) return false;
  const void* data = nullptr;
  uint64_t count = 0;
  // TIFFGetField writes a scalar straight into this buffer, so it is aligned and sized for the
  // widest type, 64 bits.
  alignas(8) uint8_t scalar[8] = {};
  if (TIFFFieldPassCount(field)) {
    // The width of `n` must be the one libtiff writes through the pointer: 32 bits for
    // TIFF_VARIABLE2, 16 otherwise. The pass recorded here makes SetTag hand the count back in the
    // same width.
    if (readCount == TIFF_VARIABLE2) {
      uint32_t n = 0;
      if (!TIFFGetField(in, tag, &n, &data)) return false;
      count = n;
      value->pass = TiffTagValue::Pass::Counted32;
    } else {
      uint16_t n = 0;
      if (!TIFFGetField(in, tag, &n, &data)) return false;
      count = n;
      value->pass = TiffTagValue::Pass::Counted16;
    }
  } else if (value->type == TIFF_ASCII) {
    const char* text = nullptr;
    if (!TIFFGetField(in, tag, &text) || text == nullptr) return false;
    data = text;
    // The terminating zero is counted and stored, since SetTag passes these bytes back as a C
    // string: "abc" gives a count of 4.
    count = std::strlen(text) + 1;
    value->pass = TiffTagValue::Pass::Text;
  } else if (readCount > 1) {
    // For a fixed count libtiff returns just a pointer to its own array, so the length has to come
    // from the field's definition.
    if (!TIFFGetField(in, tag, &data)) return false;
    count = static_cast<uint64_t>(readCount);
    value->pass = TiffTagValue::Pass::Array;
  } else if (readCount == 1) {
    // Here libtiff copies the value out instead of lending a pointer. The size test comes first,
    // so that nothing wider than `scalar` is written into it.
    if (unit > 8 || !TIFFGetField(in, tag, scalar)) return false;
    data = scalar;
    count = 1;
    value->pass = TiffTagValue::Pass::Scalar;
  } else {
    return false;  // a count libtiff keeps to itself
  }
  // An empty value may come with a null pointer; Intern takes that as size 0.
  if (count > UINT32_MAX || (count != 0 && data == nullptr)) return false;
  value->count = static_cast<uint32_t>(count);
  // The bytes are copied because `data` points at the local `scalar` or at memory libtiff releases
  // when it moves to another directory. Three 16-bit values, for example, make a count of 3 and 6
  // bytes.
  value->bytes = pool->Intern(static_cast<const uint8_t*>(data), static_cast<size_t>(count) * static_cast<size_t>(unit));
  return true;
}

// The custom values of the current directory, less the tags skip() takes care of.
void CaptureCustomTags(TIFF* in, TiffValuePool* pool, std::vector<TiffTagValue>* out, std::vector<uint32_t>* captured,
                       const std::function<bool(uint32_t)>& skip) {
  const int count = TIFFGetTagListCount(in);
  for (int i = 0; i < count; ++i) {
    const uint32_t tag = TIFFGetTagListEntry(in, i);
    // skip() may read the value itself, as the one in ReadPageTags does for the EXIF and GPS
    // offsets. A tag it accepts counts as captured and is not named as lost.
    if (skip(tag)) {
      captured->push_back(tag);
      continue;
    }
    TiffTagValue value;
    // A tag that fails either test goes into neither list, which is how NameUncarried later finds
    // out that it was dropped.
    if (CaptureTag(in, tag, pool, &value) && !IsOffsetType(value.type)) {
      out->push_back(value);
      captured->push_back(tag);
    }
  }
}

// Names what a directory listed that was neither carried nor part of the layout.
void NameUncarried(const std::vector<uint16_t>& listed, const std::vector<uint32_t>& handled,
                   std::vector<std::string>* lost) {
  for (uint16_t tag : listed) {
    if (IsLayoutTag(tag) || std::find(handled.begin(), handled.end(), tag) != handled.end()) continue;
    const std::string name = TiffTagName(tag);
    if (std::find(lost->begin(), lost->end(), name) == lost->end()) lost->push_back(name);
  }
}

// Adds a name unless it is there already, keeping the order in which names first came up.
void AddLost(std::vector<std::string>* lost, const std::string& name) {
  if (std::find(lost->begin(), lost->end(), name) == lost->end()) lost->push_back(name);
}

// Compares a white point (2 floats) or primaries (6 floats) with sRGB's, within 0.0005: a white x
// of 0.3125 passes, 0.3457 does not. A tag other than TIFFTAG_WHITEPOINT is compared as primaries,
// so callers check the tag first.
bool AreSrgbChromaticities(const TiffTagValue& value) {
  static const float whitePoint[] = {0.3127f, 0.3290f};
  static const float primaries[] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f};
  const float* srgb = value.tag == TIFFTAG_WHITEPOINT ? whitePoint : primaries;
  const uint32_t expected = value.tag == TIFFTAG_WHITEPOINT ? 2 : 6;
  // The byte size is tested as well as the count, because the loop reads 4-byte floats; values
  // held as doubles are refused here.
  if (value.count != expected || value.bytes->size() != expected * sizeof(float)) return false;
  for (uint32_t v = 0; v < expected; ++v) {
    float f;
    std::memcpy(&f, value.bytes->data() + v * sizeof(float), sizeof f);
    // Written as a negated <= so that a NaN, for which every comparison is false, counts as
    // different.
    if (!(std::fabs(f - srgb[v]) <= 0.0005f)) return false;
  }
  return true;
}

// While reading, libtiff makes up a field for a tag it does not know, but the output handle has no
// such field and would refuse the tag. This declares it there once; for a known or already
// declared tag there is nothing to do and the result is true.
bool RegisterAnonymous(TIFF* out, const TiffTagValue& value, std::deque<std::string>* names) {
  if (!value.anonymous || TIFFFindField(out, value.tag, TIFF_ANY) != nullptr) return true;
  // libtiff keeps the pointer to the name, not a copy. A deque leaves its elements in place when
  // it grows, where a vector would move them; `names` must therefore outlive `out`.
  names->push_back("Tag " + std::to_string(value.tag));
  // Variable count of 32 bits, passed by the caller: the same form in which CaptureTag receives an
  // anonymous tag, so SetTag's Counted32 call fits this declaration.
  TIFFFieldInfo info{value.tag,     TIFF_VARIABLE2, TIFF_VARIABLE2, static_cast<TIFFDataType>(value.type),
                     FIELD_CUSTOM, 1,               1,              &names->back()[0]};
  return TIFFMergeFieldInfo(out, &info, 1) == 0;
}

// The reverse of CaptureTag. TIFFSetField is variadic, so nothing converts its arguments: each
// must have exactly the type libtiff takes for that field, hence a branch for each pass and type.
bool SetTag(TIFF* out, const TiffTagValue& value, std::deque<std::string>* names) {
  if (!RegisterAnonymous(out, value, names)) return false;
  const void* data = value.bytes->data();
  switch (value.pass) {
    case TiffTagValue::Pass::Counted32: return TIFFSetField(out, value.tag, value.count, data) != 0;
    case TiffTagValue::Pass::Counted16: return TIFFSetField(out, value.tag, static_cast<int>(value.count), data) != 0;
    case TiffTagValue::Pass::Text: return TIFFSetField(out, value.tag, static_cast<const char*>(data)) != 0;
    case TiffTagValue::Pass::Array: return TIFFSetField(out, value.tag, data) != 0;
    case TiffTagValue::Pass::Scalar: break;
  }
  const std::vector<uint8_t>& b = *value.bytes;
  // The argument only selects the type. The value is copied out of the raw bytes, and stays zero
  // if there are fewer bytes than the type needs.
  auto as = [&](auto zero) {
    decltype(zero) v = zero;
    if (b.size() >= sizeof v) std::memcpy(&v, b.data(), sizeof v);
    return v;
  };
  switch (value.type) {
    case TIFF_BYTE:
    // Integers narrower than int travel as int through variadic arguments; the 32-bit and 64-bit
    // types below go at their own width.
    case TIFF_UNDEFINED: return TIFFSetField(out, value.tag, static_cast<int>(as(uint8_t{0}))) != 0;
    case TIFF_SBYTE: return TIFFSetField(out, value.tag, static_cast<int>(as(int8_t{0}))) != 0;
    case TIFF_SHORT: return TIFFSetField(out, value.tag, static_cast<int>(as(uint16_t{0}))) != 0;
    case TIFF_SSHORT: return TIFFSetField(out, value.tag, static_cast<int>(as(int16_t{0}))) != 0;
    case TIFF_LONG: return TIFFSetField(out, value.tag, as(uint32_t{0})) != 0;
    case TIFF_SLONG: return TIFFSetField(out, value.tag, as(int32_t{0})) != 0;
    case TIFF_LONG8: return TIFFSetField(out, value.tag, as(uint64_t{0})) != 0;
    case TIFF_SLONG8: return TIFFSetField(out, value.tag, as(int64_t{0})) != 0;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_FLOAT:
    case TIFF_DOUBLE: {
      // In memory libtiff holds these as float or double depending on the field, and the byte
      // count tells which: 8 is a double, anything else is read as a float. Either way it is
      // passed as a double, as variadic calls require.
      const double v = b.size() == 8 ? as(0.0) : static_cast<double>(as(0.0f));
      return TIFFSetField(out, value.tag, v) != 0;
    }
    default: return false;
  }
}

// Stops at the first tag libtiff refuses; those before it stay set on `out`.
bool SetTags(TIFF* out, const std::vector<TiffTagValue>& tags, std::deque<std::string>* names) {
  for (const TiffTagValue& value : tags) {
    if (!SetTag(out, value, names)) return false;
  }
  return true;
}

}  // namespace

// Returns one shared copy for equal bytes, so 100 pages with the same 500 KB profile hold it once.
// The hash just picks the bucket and the bytes decide, so two values with colliding hashes are
// both kept. The pool holds a reference too, and the vectors are const because pages share them.
std::shared_ptr<const std::vector<uint8_t>> TiffValuePool::Intern(const uint8_t* bytes, size_t size) {
  const std::string_view view(reinterpret_cast<const char*>(bytes), size);
  std::vector<std::shared_ptr<const std::vector<uint8_t>>>& same = values_[std::hash<std::string_view>{}(view)];
  for (const auto& held : same) {
    // The size 0 test keeps memcmp away from a possibly null pointer.
    if (held->size() == size && (size == 0 || std::memcmp(held->data(), bytes, size) == 0)) return held;
  }
  same.push_back(std::make_shared<const std::vector<uint8_t>>(bytes, bytes + size));
  return same.back();
}

// `in` must stand at the page's directory. Custom values are taken first, then the fields libtiff
// keeps itself; each one carried goes into `handled`. What `listed` has beyond those is named as
// lost, so that step must come after all the captures. Sub-directories are then parsed from the
// file's bytes.
void ReadPageTags(TIFF* in, const uint8_t* file, size_t size, const std::vector<uint16_t>& listed, bool colourStale,
                  TiffValuePool* pool, TiffPageTags* tags) {
  uint64_t exifAt = 0, gpsAt = 0;
  const uint64_t directoryAt = TIFFCurrentDirOffset(in);
  std::vector<uint32_t> handled;
  CaptureCustomTags(in, pool, &tags->custom, &handled, [&](uint32_t tag) {
    // If the offset can't be read, the tag goes on to CaptureTag like any other instead of
    // counting as handled.
    if (tag == TIFFTAG_EXIFIFD) return TIFFGetField(in, tag, &exifAt) != 0;
    if (tag == TIFFTAG_GPSIFD) return TIFFGetField(in, tag, &gpsAt) != 0;
    // Of the inks and YCbCr coding only the layout of pixels the output no longer has.
    if (tag == TIFFTAG_INKSET || tag == TIFFTAG_YCBCRCOEFFICIENTS) return true;
    return false;
  });
  // Photoshop's layers hold the picture as it was: a layered editor shows them, not the framed
  // pixels. Converted colours: the profile and chromaticities describe those the output no longer
  // has. Either is named below as not carried.
  std::vector<uint32_t> stale = {TIFFTAG_IMAGESOURCEDATA};
  if (colourStale) stale.insert(stale.end(), {TIFFTAG_ICCPROFILE, TIFFTAG_WHITEPOINT, TIFFTAG_PRIMARYCHROMATICITIES});
  for (uint32_t tag : stale) {
    auto at = std::find_if(tags->custom.begin(), tags->custom.end(), [&](const TiffTagValue& v) { return v.tag == tag; });
    if (at == tags->custom.end()) continue;
    tags->custom.erase(at);
    // Removed from `handled` as well as from the values: that makes NameUncarried see the tag as
    // listed but not carried.
    handled.erase(std::remove(handled.begin(), handled.end(), tag), handled.end());
  }
  uint16_t u16 = 0, pair[2] = {0, 0};
  uint32_t u32 = 0;
  float x = 0, y = 0;
  // TIFFGetField, unlike TIFFGetFieldDefaulted, fails for a tag the directory does not hold, so an
  // unstated orientation leaves the field at its initial value.
  if (TIFFGetField(in, TIFFTAG_ORIENTATION, &u16)) {
    tags->orientation = u16;
    handled.push_back(TIFFTAG_ORIENTATION);
  }
  // Both axes must be present, positive and finite. Otherwise neither is handled, and a listed
  // XResolution is reported as "282 tag".
  if (TIFFGetField(in, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(in, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0 &&
      std::isfinite(x) && std::isfinite(y)) {
    tags->resolution = true;
    tags->resolutionX = x;
    tags->resolutionY = y;
    handled.insert(handled.end(), {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION});
    if (TIFFGetField(in, TIFFTAG_RESOLUTIONUNIT, &u16)) tags->resolutionUnit = u16;
    handled.push_back(TIFFTAG_RESOLUTIONUNIT);
  }
  if (TIFFGetField(in, TIFFTAG_XPOSITION, &x) && TIFFGetField(in, TIFFTAG_YPOSITION, &y)) {
    tags->position = true;
    tags->positionX = x;
    tags->positionY = y;
    handled.insert(handled.end(), {TIFFTAG_XPOSITION, TIFFTAG_YPOSITION});
  }
  if (TIFFGetField(in, TIFFTAG_PAGENUMBER, &pair[0], &pair[1])) {
    tags->pageNumber = true;
    tags->pageNumberValues[0] = pair[0];
    tags->pageNumberValues[1] = pair[1];
    handled.push_back(TIFFTAG_PAGENUMBER);
  }
  if (TIFFGetField(in, TIFFTAG_SUBFILETYPE, &u32)) {
    tags->subfileType = u32;
    // Keeps a stated 0 apart from an absent tag, so that SetPageTags writes the 0 back.
    tags->subfileTypeStated = true;
    handled.push_back(TIFFTAG_SUBFILETYPE);
  }
  NameUncarried(listed, handled, &tags->lost);
  // The sub-directories and the page's rationals from the file's own bytes, each entry as written.
  TiffHeader header;
  // libtiff gives rationals as floating point, in which 72/1 and 720000/10000 are the same; the
  // file's bytes still have the pair.
  if (ReadTiffHeader(file, size, &header)) tags->rationals = ReadTiffRationals(file, size, !header.little, header.big, directoryAt);
  if ((exifAt != 0 || gpsAt != 0) && ReadTiffHeader(file, size, &header)) {
    const bool whole = ParseTiffSubDirectories(file, size, !header.little, header.big, exifAt, gpsAt, &tags->exif);
    // `whole` does not tell which directory was cut short, so a partial parse names each one the
    // page pointed to.
    if (exifAt != 0 && (!whole || !tags->exif.exif.present)) AddLost(&tags->lost, "EXIF");
    if (gpsAt != 0 && (!whole || !tags->exif.gps.present)) AddLost(&tags->lost, "GPS");
  } else if (exifAt != 0 || gpsAt != 0) {
    AddLost(&tags->lost, exifAt != 0 ? "EXIF" : "GPS");
  }
}

// Call this before SetPageTags, which takes the offsets it returns. They stay 0 when there is
// nothing to write. On false, a filled `unplaced` means a block that could not be placed; if it is
// left alone, a write failed.
bool WriteSubDirectories(TIFF* out, const TiffPageTags& tags, uint64_t* exifOffset, uint64_t* gpsOffset,
                         std::string* unplaced) {
  *exifOffset = *gpsOffset = 0;
  if (!tags.exif.exif.present && !tags.exif.gps.present) return true;
  // libtiff places every strip, tile and directory at the file's end, so a block written there
  // first is left where it is.
  thandle_t handle = TIFFClientdata(out);
  uint64_t at = TIFFGetSeekProc(out)(handle, 0, SEEK_END);
  const uint8_t zero = 0;
  // TIFF wants directories at even offsets: a file ending at 1001 gets one zero byte and the block
  // starts at 1002.
  if (at % 2 != 0 && TIFFGetWriteProc(out)(handle, const_cast<uint8_t*>(&zero), 1) != 1) return false;
  at += at % 2;
  std::vector<std::string> lost;
  // Offsets inside the block count from the start of the file, so the block has to be built for
  // the position where it will be written.
  const TiffSubDirectories block = WriteTiffSubDirectories(tags.exif, at, TIFFIsBigEndian(out) != 0,
                                                           TIFFIsBigTIFF(out) != 0, &lost);
  // A maker note of no known layout whose place this file has used already: never dropped unsaid.
  if (!lost.empty()) {
    *unplaced = lost.front();
    return false;
  }
  const tmsize_t size = static_cast<tmsize_t>(block.bytes.size());
  if (TIFFGetWriteProc(out)(handle, const_cast<uint8_t*>(block.bytes.data()), size) != size) return false;
  *exifOffset = block.exifAt;
  *gpsOffset = block.gpsAt;
  return true;
}

// After the first refusal `set` stays false and the && skips the remaining calls, leaving the
// directory partly filled. `names` must live as long as `out`, as RegisterAnonymous explains.
bool SetPageTags(TIFF* out, const TiffPageTags& tags, uint64_t exifOffset, uint64_t gpsOffset,
                 std::deque<std::string>* names) {
  bool set = SetTags(out, tags.custom, names);
  // 0 stands for not stated. The casts to int and double here and below match what libtiff takes
  // from its variadic arguments.
  if (tags.orientation != 0) set = set && TIFFSetField(out, TIFFTAG_ORIENTATION, static_cast<int>(tags.orientation));
  if (tags.resolution) {
    set = set && TIFFSetField(out, TIFFTAG_XRESOLUTION, static_cast<double>(tags.resolutionX)) &&
          TIFFSetField(out, TIFFTAG_YRESOLUTION, static_cast<double>(tags.resolutionY)) &&
          TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, static_cast<int>(tags.resolutionUnit));
  }
  if (tags.position) {
    set = set && TIFFSetField(out, TIFFTAG_XPOSITION, static_cast<double>(tags.positionX)) &&
          TIFFSetField(out, TIFFTAG_YPOSITION, static_cast<double>(tags.positionY));
  }
  if (tags.pageNumber) {
    set = set && TIFFSetField(out, TIFFTAG_PAGENUMBER, static_cast<int>(tags.pageNumberValues[0]),
                              static_cast<int>(tags.pageNumberValues[1]));
  }
  if (tags.subfileType != 0 || tags.subfileTypeStated) set = set && TIFFSetField(out, TIFFTAG_SUBFILETYPE, tags.subfileType);
  if (exifOffset != 0) set = set && TIFFSetField(out, TIFFTAG_EXIFIFD, exifOffset);
  if (gpsOffset != 0) set = set && TIFFSetField(out, TIFFTAG_GPSIFD, gpsOffset);
  return set;
}

// False, with the outputs untouched, when there is no resolution or its unit is neither inch nor
// centimetre, since the numbers then give no physical size. Per centimetre is scaled by 2.54:
// 118.11 becomes about 300.
bool TiffResolutionDpi(const TiffPageTags& tags, double* dpiX, double* dpiY) {
  if (!tags.resolution || (tags.resolutionUnit != RESUNIT_INCH && tags.resolutionUnit != RESUNIT_CENTIMETER)) return false;
  const double perInch = tags.resolutionUnit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
  *dpiX = tags.resolutionX * perInch;
  *dpiY = tags.resolutionY * perInch;
  return true;
}

void SetTiffResolutionDpi(double dpiX, double dpiY, TiffPageTags* tags) {
  // If either value is zero, negative or NaN the resolution counts as absent; the numbers are
  // still stored, but SetPageTags and TiffResolutionDpi look at this flag first.
  tags->resolution = dpiX > 0 && dpiY > 0;
  tags->resolutionX = static_cast<float>(dpiX);
  tags->resolutionY = static_cast<float>(dpiY);
  tags->resolutionUnit = RESUNIT_INCH;
}

// These tags have the same numbers in a TIFF page and in Exif's IFD0, so the two conversions below
// can copy them without a mapping.
bool IsTiffTextTag(uint32_t tag) {
  static const uint16_t kTexts[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL,
                                    TIFFTAG_PAGENAME, TIFFTAG_SOFTWARE, TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                                    TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT};
  return std::find(std::begin(kTexts), std::end(kTexts), tag) != std::end(kTexts);
}

// Builds an Exif block for the page: the Exif and GPS directories as read, and a new IFD0 made of
// the page's text tags and orientation. IFD1 and the thumbnail are left out.
Exif ExifOfTiffTags(const TiffPageTags& tags) {
  Exif exif = tags.exif;
  exif.ifd0 = ExifDirectory{};
  exif.ifd0.present = true;
  exif.ifd1 = ExifDirectory{};
  exif.thumbnail.clear();
  for (const TiffTagValue& value : tags.custom) {
    if (value.type != TIFF_ASCII || !IsTiffTextTag(value.tag) || value.bytes->empty()) continue;
    ExifEntry e;
    e.tag = static_cast<uint16_t>(value.tag);
    e.type = kExifAscii;
    e.value = *value.bytes;
    // An Exif text's count includes its terminating zero: "abc" without one becomes 4 bytes with a
    // count of 4.
    if (e.value.back() != 0) e.value.push_back(0);
    e.count = static_cast<uint32_t>(e.value.size());
    exif.ifd0.entries.push_back(std::move(e));
  }
  if (tags.orientation != 0) {
    ExifEntry e;
    e.tag = kExifTagOrientation;
    e.type = kExifShort;
    e.count = 1;
    // Entry values are raw bytes in the block's own byte order, the one SetTiffTagsFromExif reads
    // them back in.
    AppendOrdered(&e.value, 2, tags.orientation, exif.bigEndian);
    exif.ifd0.entries.push_back(std::move(e));
  }
  // Directory entries must ascend by tag, but orientation (274) was appended after texts such as
  // Software (305).
  std::stable_sort(exif.ifd0.entries.begin(), exif.ifd0.entries.end(),
                   [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
  return exif;
}

// The way back from ExifOfTiffTags: IFD0's texts and orientation become the page's own tags, other
// entries are skipped or named in `lost`, and the remaining directories stay in `tags->exif` for
// WriteSubDirectories.
void SetTiffTagsFromExif(const Exif& exif, TiffValuePool* pool, TiffPageTags* tags, std::vector<std::string>* lost) {
  for (const ExifEntry& e : exif.ifd0.entries) {
    if (IsExifPointer(ExifKind::Zero, e.tag) || e.tag == kExifTagXResolution || e.tag == kExifTagYResolution ||
        e.tag == kExifTagResolutionUnit || e.tag == TIFFTAG_YCBCRPOSITIONING) {
      continue;  // the model's own, the input's resolution, and how the JPEG's pixels were coded
    }
    // Type and count are checked before the value is read; an orientation in another form falls
    // through to the last branch and is named as lost.
    if (e.tag == kExifTagOrientation && e.type == kExifShort && e.count == 1) {
      tags->orientation = Read16(e.value.data(), exif.bigEndian);
    } else if (IsTiffTextTag(e.tag) && e.type == kExifAscii) {
      // Cut at the first zero, or at the end if there is none, then terminated once: "abc" padded
      // with three zeros is stored as 4 bytes.
      std::vector<uint8_t> text(e.value.begin(), std::find(e.value.begin(), e.value.end(), uint8_t{0}));
      text.push_back(0);
      TiffTagValue value;
      value.tag = e.tag;
      value.type = TIFF_ASCII;
      value.pass = TiffTagValue::Pass::Text;
      value.count = static_cast<uint32_t>(text.size());
      value.bytes = pool->Intern(text.data(), text.size());
      tags->custom.push_back(value);
    } else {
      AddLost(lost, TiffTagName(e.tag));
    }
  }
  if (exif.ifd1.present) AddLost(lost, "thumbnail");
  tags->exif = exif;
  // IFD0 has just been turned into page tags and the thumbnail is not carried, so these parts are
  // emptied and the Exif and GPS directories remain.
  tags->exif.ifd0 = ExifDirectory{};
  tags->exif.ifd1 = ExifDirectory{};
  tags->exif.thumbnail.clear();
}

// The first match, or nullptr. The pointer leads into `tags` and is good until that vector
// changes.
const TiffTagValue* FindTag(const std::vector<TiffTagValue>& tags, uint32_t tag) {
  auto at = std::find_if(tags.begin(), tags.end(), [&](const TiffTagValue& v) { return v.tag == tag; });
  return at == tags.end() ? nullptr : &*at;
}

// Names the metadata a page has, each name once, for showing to a user. Software and DateTime are
// passed over, as are chromaticities equal to sRGB's.
std::vector<std::string> TiffMetadataNames(const TiffPageTags& tags) {
  std::vector<std::string> names;
  for (const TiffTagValue& value : tags.custom) {
    if (value.tag == TIFFTAG_SOFTWARE || value.tag == TIFFTAG_DATETIME) continue;
    const bool chromaticities = value.tag == TIFFTAG_WHITEPOINT || value.tag == TIFFTAG_PRIMARYCHROMATICITIES;
    if (chromaticities && AreSrgbChromaticities(value)) continue;
    AddLost(&names, TiffTagName(value.tag));
  }
  // 0 is not stated and 1 is the normal upright position, so neither counts as metadata.
  if (tags.orientation > 1) AddLost(&names, "orientation");
  if (tags.position) AddLost(&names, TiffTagName(TIFFTAG_XPOSITION));
  if (tags.exif.exif.present) AddLost(&names, "EXIF");
  if (tags.exif.gps.present) AddLost(&names, "GPS");
  // Names lost in reading are merged in, so a name that is both carried and lost appears once.
  for (const std::string& name : tags.lost) AddLost(&names, name);
  return names;
}

namespace {

// GeoTIFF's tags, which libtiff does not name in every version.
enum : uint32_t {
  kModelPixelScale = 33550,
  kModelTiepoint = 33922,
  kModelTransformation = 34264,
  kGeoKeyDirectory = 34735,
  kGeoDoubleParams = 34736,
  kGeoAsciiParams = 34737,
};

}  // namespace

// Groups related tags under one name, which callers rely on to list, say, "georeferencing" once
// for several tags. A tag outside the table is named by its number: 286 gives "286 tag".
std::string TiffTagName(uint32_t tag) {
  static const struct {
    uint32_t tag;
    const char* name;
  } kKnown[] = {{TIFFTAG_ICCPROFILE, "ICC profile"}, {TIFFTAG_EXIFIFD, "EXIF"}, {TIFFTAG_GPSIFD, "GPS"},
                {TIFFTAG_XMLPACKET, "XMP"}, {TIFFTAG_RICHTIFFIPTC, "IPTC"}, {TIFFTAG_PHOTOSHOP, "Photoshop"},
                {TIFFTAG_IMAGESOURCEDATA, "layers"}, {TIFFTAG_IMAGEDESCRIPTION, "text"},
                {TIFFTAG_ARTIST, "text"}, {TIFFTAG_COPYRIGHT, "text"}, {TIFFTAG_DOCUMENTNAME, "text"},
                {TIFFTAG_PAGENAME, "text"}, {TIFFTAG_MAKE, "text"}, {TIFFTAG_MODEL, "text"},
                {TIFFTAG_HOSTCOMPUTER, "text"}, {TIFFTAG_SOFTWARE, "text"}, {TIFFTAG_DATETIME, "text"},
                {TIFFTAG_TRANSFERFUNCTION, "colour space"}, {TIFFTAG_WHITEPOINT, "colour space"},
                {TIFFTAG_PRIMARYCHROMATICITIES, "colour space"}, {TIFFTAG_ORIENTATION, "orientation"},
                {kModelPixelScale, "georeferencing"}, {kModelTiepoint, "georeferencing"},
                {kModelTransformation, "georeferencing"}, {kGeoKeyDirectory, "georeferencing"},
                {kGeoDoubleParams, "georeferencing"}, {kGeoAsciiParams, "georeferencing"}};
  for (const auto& known : kKnown) {
    if (known.tag == tag) return known.name;
  }
  return std::to_string(tag) + " tag";
}
