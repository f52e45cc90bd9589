// Reading the few container facts the host needs straight from the file's bytes.
#include "host/file_facts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

bool StartsWith(const std::vector<uint8_t>& bytes, size_t offset, const char* text) {
  size_t length = std::strlen(text);
  // The length is tested first, so memcmp never reads past the end of short data.
  return bytes.size() >= offset + length && std::memcmp(bytes.data() + offset, text, length) == 0;
}

}  // namespace

void AddName(std::vector<std::string>* names, const std::string& name) {
  // Names keep the order in which they were first added. An empty name is dropped, which lets
  // JpegSegmentName return "" for segments not worth a mention.
  if (!name.empty() && std::find(names->begin(), names->end(), name) == names->end()) {
    names->push_back(name);
  }
}

bool IsIccProfile(const uint8_t* profile, size_t size) {
  auto be32 = [&](size_t at) {
    return uint32_t{profile[at]} << 24 | uint32_t{profile[at + 1]} << 16 | uint32_t{profile[at + 2]} << 8 | profile[at + 3];
  };
  // A 128-byte header and the tag count; each tag 12 bytes.
  if (size < 132 || be32(0) != size || std::memcmp(profile + 36, "acsp", 4) != 0) return false;
  // Multiplied in 64 bits, because a count of 0x15555556 times 12 would wrap to 8 in 32 bits and
  // pass.
  return uint64_t{be32(128)} * 12 <= size - 132;
}

BmpColourSpace ReadBmpColourSpace(const uint8_t* file, size_t size, std::vector<uint8_t>* profile) {
  // Cleared up front, so every return but the last leaves the profile empty.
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
  // The profile's offset and length lie at 112 and 116 in the header, so only one of at least 124
  // bytes has them.
  if (headerSize < 124 || (type != 0x4D424544 && type != 0x4C494E4B)) return BmpColourSpace::Usual;
  if (type == 0x4C494E4B) return BmpColourSpace::LinkedProfile;  // 'LINK'
  // 'MBED': the profile lies where the header says, counted from the header's start.
  const uint32_t at = u32(kInfo + 112), length = u32(kInfo + 116);
  // The offset is checked before it is subtracted, or the unsigned difference could wrap. A
  // profile out of bounds is still reported as embedded, but with no bytes.
  if (length == 0 || at > size - kInfo || length > size - kInfo - at) return BmpColourSpace::EmbeddedProfile;
  profile->assign(file + kInfo + at, file + kInfo + at + length);
  return BmpColourSpace::EmbeddedProfile;
}

std::string PngChunkName(const std::string& type, const std::vector<uint8_t>& data) {
  if (type == "iCCP") return "ICC profile";
  if (type == "eXIf" || type == "zxIf") return "EXIF";
  if (type == "pHYs") return "resolution";
  // Has to come before the general text test below, which would also take this iTXt chunk.
  if (type == "iTXt" && StartsWith(data, 0, "XML:com.adobe.xmp")) return "XMP";
  if (type == "tEXt" || type == "zTXt" || type == "iTXt") return "text";
  if (type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "cICP") return "colour space";
  if (type == "tIME") return "time";
  return type + " chunk";
}

std::string JpegSegmentName(const std::vector<uint8_t>& segment) {
  // A segment begins with FF, the marker and two length bytes, so its payload starts at offset 4.
  if (segment.size() < 4) return "";
  uint8_t marker = segment[1];
  if (marker == 0xFE) return "comment";
  if (marker == 0xE0 && StartsWith(segment, 4, "JFIF")) return "";
  if (marker == 0xEE && StartsWith(segment, 4, "Adobe")) return "";
  if (marker == 0xE1 && StartsWith(segment, 4, "Exif")) return "EXIF";
  if (marker == 0xE1 && StartsWith(segment, 4, "http://ns.adobe.com/xap/1.0/")) return "XMP";
  if (marker == 0xE2 && StartsWith(segment, 4, "ICC_PROFILE")) return "ICC profile";
  if (marker == 0xED) return "IPTC";
  // The marker gives the number: 0xE3 becomes "APP3 segment". An APP1 that is neither EXIF nor XMP
  // also ends here.
  return "APP" + std::to_string(marker - 0xE0) + " segment";
}
