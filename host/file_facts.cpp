// Reading the few container facts the host needs straight from the file's bytes.
#include "host/file_facts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

bool StartsWith(const std::vector<uint8_t>& bytes, size_t offset, const char* text) {
  size_t length = std::strlen(text);
  return bytes.size() >= offset + length && std::memcmp(bytes.data() + offset, text, length) == 0;
}

}  // namespace

void AddName(std::vector<std::string>* names, const std::string& name) {
  if (!name.empty() && std::find(names->begin(), names->end(), name) == names->end()) {
    names->push_back(name);
  }
}

namespace {

// Whether the white point (318: x, y) or the primaries (319: red, green, blue x and y) are sRGB's,
// as ImageMagick writes them into every TIFF, to the precision such files give them.
template <typename Value>
bool AreSrgbChromaticities(uint16_t tag, uint32_t count, Value value) {
  static const double whitePoint[] = {0.3127, 0.3290};
  static const double primaries[] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  const double* srgb = tag == 318 ? whitePoint : primaries;
  const uint32_t expected = tag == 318 ? 2 : 6;
  if (count != expected) return false;
  for (uint32_t v = 0; v < count; ++v) {
    if (std::fabs(value(v) - srgb[v]) > 0.0005) return false;
  }
  return true;
}

bool IsCarriedTiffTag(uint16_t tag) {
  static const uint16_t kCarried[] = {34675, 700,   33723, 34377, 270,   271,   272,   315,
                                      316,   33432, 269,   285,   274,   318,   319,   301,
                                      33550, 33922, 34264, 34735, 34736, 34737};
  return std::find(std::begin(kCarried), std::end(kCarried), tag) != std::end(kCarried);
}

// The bytes of one value of a classic TIFF type, swapped as a unit (a rational's two halves
// each); 0 for a type the host does not know.
size_t SwapUnit(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: return 4;
    case 12: return 8;
    default: return 0;
  }
}

size_t ValueSize(uint16_t type) { return type == 5 || type == 10 ? 8 : SwapUnit(type); }

}  // namespace

bool ReadTiffPages(const uint8_t* file, size_t size, std::vector<TiffPage>* pages) {
  if (size < 8) return false;
  bool little = file[0] == 'I' && file[1] == 'I';
  if (!little && !(file[0] == 'M' && file[1] == 'M')) return false;
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(little ? file[at] | file[at + 1] << 8 : file[at] << 8 | file[at + 1]);
  };
  auto u32 = [&](size_t at) {
    return little ? static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16
                  : static_cast<uint32_t>(u16(at)) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return false;
  pages->clear();
  // A loop of directories would never end: no more pages than the file could hold.
  for (uint32_t next = u32(4); next != 0;) {
    if (next > size - 2) return false;
    if (pages->size() >= size / 14) break;
    size_t count = u16(next);
    if (count * 12 + 6 > size - next) return false;
    TiffPage page;
    for (size_t i = 0; i < count; ++i) {
      const size_t entry = next + 2 + 12 * i;
      const uint16_t tag = u16(entry), type = u16(entry + 2);
      const uint32_t values = u32(entry + 4);
      page.tags.push_back(tag);
      if (tag == 259 && values == 1 && (type == 3 || type == 4)) {
        page.compression = type == 3 ? u16(entry + 8) : u32(entry + 8);
      }
      if (tag == 274 && values == 1 && type == 3) page.orientation = u16(entry + 8);
      // Three 16-bit values a colour, never few enough to sit in the entry itself.
      const uint32_t at = u32(entry + 8);
      if ((tag == 318 || tag == 319) && type == 5 && at <= size && uint64_t{values} * 8 <= size - at) {
        page.ownChromaticities = page.ownChromaticities || !AreSrgbChromaticities(tag, values, [&](uint32_t v) {
          const uint32_t denominator = u32(at + 8 * size_t{v} + 4);
          return denominator == 0 ? -1.0 : double(u32(at + 8 * size_t{v})) / denominator;
        });
      }
      if (tag == 320 && type == 3 && values > 2 && at <= size && uint64_t{values} * 2 <= size - at) {
        for (uint32_t v = 0; v < values && !page.finePalette; ++v) page.finePalette = u16(at + 2 * size_t{v}) % 257 != 0;
      }
      const size_t unit = SwapUnit(type);
      if (!IsCarriedTiffTag(tag) || unit == 0) continue;
      const uint64_t bytes = uint64_t{values} * ValueSize(type);
      const uint64_t valueAt = bytes <= 4 ? entry + 8 : at;
      if (bytes == 0 || valueAt > size || bytes > size - valueAt) continue;
      TiffTag t{tag, type, values, std::vector<uint8_t>(file + valueAt, file + valueAt + bytes)};
      for (size_t v = 0; !little && v + unit <= t.bytes.size(); v += unit) {
        std::reverse(t.bytes.begin() + static_cast<std::ptrdiff_t>(v), t.bytes.begin() + static_cast<std::ptrdiff_t>(v + unit));
      }
      page.carried.push_back(t);
    }
    pages->push_back(page);
    next = u32(next + 2 + 12 * count);
  }
  return true;
}

bool IsIccProfile(const uint8_t* profile, size_t size) {
  auto be32 = [&](size_t at) {
    return uint32_t{profile[at]} << 24 | uint32_t{profile[at + 1]} << 16 | uint32_t{profile[at + 2]} << 8 | profile[at + 3];
  };
  // A 128-byte header and the tag count; each tag 12 bytes.
  if (size < 132 || be32(0) != size || std::memcmp(profile + 36, "acsp", 4) != 0) return false;
  return uint64_t{be32(128)} * 12 <= size - 132;
}

BmpColourSpace ReadBmpColourSpace(const uint8_t* file, size_t size, std::vector<uint8_t>* profile) {
  profile->clear();
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(file[at]) | static_cast<uint32_t>(file[at + 1]) << 8 |
           static_cast<uint32_t>(file[at + 2]) << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
  };
  constexpr size_t kInfo = 14;  // behind the file header
  if (size < kInfo + 4 || file[0] != 'B' || file[1] != 'M') return BmpColourSpace::Usual;
  const uint32_t headerSize = u32(kInfo);
  if (headerSize < 108 || size < kInfo + headerSize) return BmpColourSpace::Usual;
  const uint32_t type = u32(kInfo + 56);
  if (type == 0) return BmpColourSpace::Calibrated;  // LCS_CALIBRATED_RGB
  if (headerSize < 124 || (type != 0x4D424544 && type != 0x4C494E4B)) return BmpColourSpace::Usual;
  if (type == 0x4C494E4B) return BmpColourSpace::LinkedProfile;  // 'LINK'
  // 'MBED': the profile lies where the header says, counted from the header's start.
  const uint32_t at = u32(kInfo + 112), length = u32(kInfo + 116);
  if (length == 0 || at > size - kInfo || length > size - kInfo - at) return BmpColourSpace::EmbeddedProfile;
  profile->assign(file + kInfo + at, file + kInfo + at + length);
  return BmpColourSpace::EmbeddedProfile;
}

bool IsBaselineTiffCompression(uint32_t compression) {
  for (uint32_t baseline : {1u, 2u, 3u, 4u, 5u, 8u, 32773u, 32946u}) {
    if (compression == baseline) return true;
  }
  return false;
}

std::string TiffCompressionName(uint32_t compression) {
  switch (compression) {
    case 6:
    case 7: return "JPEG";
    case 34712: return "JPEG 2000";
    case 34925: return "LZMA";
    case 50000: return "Zstandard";
    case 50001: return "WebP";
    default: return "#" + std::to_string(compression);
  }
}

std::vector<std::string> TiffMetadataNames(const TiffPage& page) {
  static const struct {
    uint16_t tag;
    const char* name;
  } known[] = {{34675, "ICC profile"}, {34665, "EXIF"},      {34853, "GPS"},
               {700, "XMP"},           {33723, "IPTC"},      {34377, "Photoshop"},
               {37724, "Photoshop"},   {270, "text"},        {315, "text"},
               {33432, "text"},        {269, "text"},        {285, "text"},
               {271, "text"},          {272, "text"},        {316, "text"},
               {301, "colour space"},  {33550, "georeferencing"}, {33922, "georeferencing"},
               {34264, "georeferencing"}, {34735, "georeferencing"}, {34736, "georeferencing"},
               {34737, "georeferencing"}};
  // How the pixels are laid out, compressed and measured; the writer and time of writing.
  static const uint16_t layout[] = {254, 255, 256, 257, 258, 259, 262, 263, 264, 265, 266, 273,
                                    277, 278, 279, 280, 281, 282, 283, 284, 290, 291, 292, 293,
                                    296, 297, 305, 306, 317, 320, 322, 323, 324, 325, 338, 339,
                                    340, 341, 347, 512, 513, 514, 515, 517, 518, 519, 520, 521,
                                    529, 530, 531, 532};
  std::vector<std::string> names;
  for (uint16_t tag : page.tags) {
    const auto named = std::find_if(std::begin(known), std::end(known), [&](const auto& k) { return k.tag == tag; });
    if (named != std::end(known)) {
      AddName(&names, named->name);
    } else if (tag == 274) {
      if (page.orientation != 1) AddName(&names, "orientation");
    } else if (tag == 318 || tag == 319) {
      if (page.ownChromaticities) AddName(&names, "colour space");
    } else if (std::find(std::begin(layout), std::end(layout), tag) == std::end(layout)) {
      AddName(&names, std::to_string(tag) + " tag");
    }
  }
  return names;
}

std::string PngChunkName(const std::string& type, const std::vector<uint8_t>& data) {
  if (type == "iCCP") return "ICC profile";
  if (type == "eXIf" || type == "zxIf") return "EXIF";
  if (type == "pHYs") return "resolution";
  if (type == "iTXt" && StartsWith(data, 0, "XML:com.adobe.xmp")) return "XMP";
  if (type == "tEXt" || type == "zTXt" || type == "iTXt") return "text";
  if (type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "cICP") return "colour space";
  if (type == "tIME") return "time";
  return type + " chunk";
}

std::string JpegSegmentName(const std::vector<uint8_t>& segment) {
  if (segment.size() < 4) return "";
  uint8_t marker = segment[1];
  if (marker == 0xFE) return "comment";
  if (marker == 0xE0 && StartsWith(segment, 4, "JFIF")) return "";
  if (marker == 0xEE && StartsWith(segment, 4, "Adobe")) return "";
  if (marker == 0xE1 && StartsWith(segment, 4, "Exif")) return "EXIF";
  if (marker == 0xE1 && StartsWith(segment, 4, "http://ns.adobe.com/xap/1.0/")) return "XMP";
  if (marker == 0xE2 && StartsWith(segment, 4, "ICC_PROFILE")) return "ICC profile";
  if (marker == 0xED) return "IPTC";
  return "APP" + std::to_string(marker - 0xE0) + " segment";
}
