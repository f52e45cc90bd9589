// A chunk's or a segment's content told by its type and its first bytes.
#include "host/framing/metadata_names.h"

#include <algorithm>
#include <cstring>

#include "host/formats/jpeg_markers.h"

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

std::string PngChunkName(const PngChunkView& chunk) {
  // Only an iTXt is told by its first bytes.
  return PngChunkName(NameOf(chunk.type), chunk.type == "iTXt" ? BytesOf(chunk) : std::vector<uint8_t>());
}

std::string JpegSegmentName(const std::vector<uint8_t>& segment) {
  if (segment.size() < 4) return "";
  uint8_t marker = segment[1];
  if (marker == kJpegCom) return "comment";
  if (marker == kJpegApp0 && StartsWith(segment, 4, "JFIF")) return "";
  if (marker == kJpegApp14 && StartsWith(segment, 4, "Adobe")) return "";
  if (marker == kJpegApp1 && StartsWith(segment, 4, "Exif")) return "EXIF";
  if (marker == kJpegApp1 && StartsWith(segment, 4, "http://ns.adobe.com/xap/1.0/")) return "XMP";
  // The rest of a packet too large for one segment, in pieces (its GUID the whole's MD5): it
  // belongs to the JPEG's own layout of XMP, which no other container has.
  if (marker == kJpegApp1 && StartsWith(segment, 4, "http://ns.adobe.com/xmp/extension/")) return "extended XMP";
  if (marker == kJpegApp2 && StartsWith(segment, 4, "ICC_PROFILE")) return "ICC profile";
  if (marker == kJpegApp13) return "IPTC";
  return "APP" + std::to_string(marker - kJpegApp0) + " segment";
}
