// PNG chunks and JPEG segments that hold the same metadata, each made from the other.
#include "host/framing/metadata_carry.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "host/formats/jpeg_markers.h"
#include "host/framing/metadata_names.h"

namespace {

// Turns metadata both ways through plain byte vectors. A JPEG segment is held whole, as 0xFF,
// marker, two length bytes and then data, so its content starts at offset 4; a PNG chunk is a type
// with its data. Each direction walks its input in order, appends what it can convert to the
// caller's list and reports what it cannot through `lost`. ICC profiles are the uneven case: one
// deflated stream in a chunk, but plain numbered pieces across segments, so on the way to PNG they
// are joined after the walk.
const char kExif[] = "Exif\0\0";  // 6 bytes with the two zeros
const char kXmp[] = "http://ns.adobe.com/xap/1.0/";  // and its zero: 29 bytes
const char kIcc[] = "ICC_PROFILE";                  // and its zero: 12 bytes
const char kXmpKeyword[] = "XML:com.adobe.xmp";
const size_t kSegmentData = 65535 - 2;  // after the length field

// Appends to `out` without clearing it, so callers pass an empty vector. Only a stream that
// reaches its end counts: cut or damaged data, or a stream stopped at the size bound, gives false
// and may leave part of the output behind.
bool Inflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  uint8_t buffer[16384];
  int status = Z_OK;
  // A profile or packet far beyond any real one is not taken: the input is not trusted.
  while (status == Z_OK && out->size() < (64u << 20)) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out->insert(out->end(), buffer, buffer + (sizeof buffer - z.avail_out));
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

// An empty result can only mean failure, since even empty data deflates to a few bytes of stream.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK) return {};
  out.resize(size);
  return out;
}

std::vector<uint8_t> Segment(uint8_t marker, const void* head, size_t headSize, const uint8_t* data,
                             size_t size) {
  // The length counts its own two bytes but not the 0xFF and marker: a 100-byte packet behind the
  // 29-byte XMP signature gives 131, written 00 83. Callers keep headSize + size within
  // kSegmentData, or the high byte would be cut.
  size_t length = 2 + headSize + size;
  std::vector<uint8_t> segment = {0xFF, marker, static_cast<uint8_t>(length >> 8),
                                  static_cast<uint8_t>(length & 0xFF)};
  const uint8_t* h = static_cast<const uint8_t*>(head);
  segment.insert(segment.end(), h, h + headSize);
  segment.insert(segment.end(), data, data + size);
  return segment;
}

bool HasPrefix(const std::vector<uint8_t>& bytes, size_t at, const void* prefix, size_t size) {
  return bytes.size() >= at + size && std::memcmp(bytes.data() + at, prefix, size) == 0;
}

// An iTXt's text, inflated where it is compressed; false when it is not well formed.
bool ItxtText(const std::vector<uint8_t>& data, std::vector<uint8_t>* text) {
  auto keywordEnd = std::find(data.begin(), data.end(), 0);
  // After the keyword's zero come the compression flag and the method byte, so three bytes must
  // remain before the language is looked for.
  if (keywordEnd == data.end() || data.end() - keywordEnd < 3) return false;
  bool compressed = keywordEnd[1] != 0;
  auto language = std::find(keywordEnd + 3, data.end(), 0);
  if (language == data.end()) return false;
  auto translated = std::find(language + 1, data.end(), 0);
  if (translated == data.end()) return false;
  // The text follows the zero that ends the translated keyword. In a chunk from XmpChunk the
  // keyword's zero is at 17, the language's at 20 and the translation's at 21, so the text starts
  // at 22.
  size_t at = static_cast<size_t>(translated + 1 - data.begin());
  if (!compressed) {
    text->assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
    return true;
  }
  return Inflate(data.data() + at, data.size() - at, text);
}

bool InflatedProfile(const std::vector<uint8_t>& iccp, std::vector<uint8_t>* profile) {
  auto nameEnd = std::find(iccp.begin(), iccp.end(), 0);
  // The byte after the name's zero is the compression method, where 0 is deflate. A name with no
  // end leaves a distance of 0 and fails here too.
  if (iccp.end() - nameEnd < 2 || nameEnd[1] != 0) return false;
  size_t at = static_cast<size_t>(nameEnd + 2 - iccp.begin());
  return Inflate(iccp.data() + at, iccp.size() - at, profile) && !profile->empty();
}

bool IccSegments(const std::vector<uint8_t>& iccp, std::vector<std::vector<uint8_t>>* segments) {
  std::vector<uint8_t> profile;
  if (!InflatedProfile(iccp, &profile)) return false;
  const size_t piece = kSegmentData - 14;
  // Rounded up: with pieces of 65519 bytes, a profile of 65520 takes two segments, the second
  // holding one byte.
  size_t count = (profile.size() + piece - 1) / piece;
  // Number and count are one byte each. Checking before the first push leaves `segments` as it was
  // when the profile is refused.
  if (count > 255) return false;
  for (size_t i = 0; i < count; ++i) {
    uint8_t head[14];
    std::memcpy(head, kIcc, 12);
    head[12] = static_cast<uint8_t>(i + 1);
    head[13] = static_cast<uint8_t>(count);
    size_t size = std::min(piece, profile.size() - i * piece);
    segments->push_back(Segment(kJpegApp2, head, 14, profile.data() + i * piece, size));
  }
  return true;
}

PngChunk Chunk(const char* type, const std::vector<uint8_t>& data) {
  PngChunk chunk;
  chunk.type = type;
  chunk.data = data;
  return chunk;
}

std::vector<uint8_t> Bytes(const char* text, size_t size) {
  return std::vector<uint8_t>(text, text + size);
}

}  // namespace

void PngChunksToJpegSegments(const PngChunks& chunks,
                             std::vector<std::vector<uint8_t>>* segments, std::vector<std::string>* lost) {
  for (const PngChunkView chunk : chunks) {
    // Neither carried nor named as lost, because the caller deals with both.
    if (chunk.type == "pHYs" || chunk.type == "tIME") continue;
    const std::vector<uint8_t> data = BytesOf(chunk);
    std::vector<uint8_t> text;
    bool carried = false;
    if (chunk.type == "iCCP") {
      carried = IccSegments(data, segments);
    } else if (chunk.type == "eXIf" && data.size() + 6 <= kSegmentData) {
      segments->push_back(Segment(kJpegApp1, kExif, 6, data.data(), data.size()));
      carried = true;
    } else if (chunk.type == "iTXt" && HasPrefix(data, 0, kXmpKeyword, sizeof kXmpKeyword) &&
               ItxtText(data, &text) && text.size() + sizeof kXmp <= kSegmentData) {
      // The packet is written as plain text even where the iTXt was compressed, so the limit was
      // tested on the inflated size, at most 65504 bytes beside the signature.
      segments->push_back(Segment(kJpegApp1, kXmp, sizeof kXmp, text.data(), text.size()));
      carried = true;
    } else if (chunk.type == "tEXt" && (HasPrefix(data, 0, "Comment", 8) || HasPrefix(data, 0, "comment", 8)) &&
               data.size() - 8 <= kSegmentData) {
      // The eight bytes matched include the keyword's zero, so a keyword such as "Comments" does
      // not pass, and the size less 8 cannot wrap below zero.
      segments->push_back(Segment(kJpegCom, nullptr, 0, data.data() + 8, data.size() - 8));
      carried = true;
    }
    // Reached by unknown types and also by known ones that were too large or malformed, so these
    // are reported rather than dropped silently.
    if (!carried) AddName(lost, PngChunkName(NameOf(chunk.type), data));
  }
}

PngChunk XmpChunk(const std::vector<uint8_t>& packet) {
  std::vector<uint8_t> data = Bytes(kXmpKeyword, sizeof kXmpKeyword);
  data.insert(data.end(), {0, 0, 0, 0});  // not compressed, no language, no translation
  data.insert(data.end(), packet.begin(), packet.end());
  return Chunk("iTXt", data);
}

bool XmpPacketOfChunk(const PngChunkView& chunk, std::vector<uint8_t>* packet) {
  if (chunk.type != "iTXt") return false;
  const std::vector<uint8_t> data = BytesOf(chunk);
  std::vector<uint8_t> text;
  // The text goes to a local first, so that a stream failing halfway does not reach `packet`.
  if (!HasPrefix(data, 0, kXmpKeyword, sizeof kXmpKeyword) || !ItxtText(data, &text)) {
    return false;
  }
  *packet = text;
  return true;
}

bool XmpPacketOfSegment(const std::vector<uint8_t>& segment, std::vector<uint8_t>* packet) {
  if (segment.size() < 4 || segment[1] != kJpegApp1 || !HasPrefix(segment, 4, kXmp, sizeof kXmp)) return false;
  packet->assign(segment.begin() + 4 + static_cast<std::ptrdiff_t>(sizeof kXmp), segment.end());
  return true;
}

bool IccProfileOfChunk(const PngChunkView& iccp, std::vector<uint8_t>* profile) {
  std::vector<uint8_t> inflated;
  if (iccp.type != "iCCP" || !InflatedProfile(BytesOf(iccp), &inflated)) return false;
  *profile = inflated;
  return true;
}

bool IccProfileOfSegments(const std::vector<std::vector<uint8_t>>& segments, std::vector<uint8_t>* profile) {
  std::map<int, std::vector<uint8_t>> pieces;  // by sequence number
  int count = 0;
  for (const std::vector<uint8_t>& segment : segments) {
    // 18 bytes are the marker and length (4), the signature with its zero (12), the piece's number
    // at 16 and the count at 17.
    if (segment.size() >= 18 && segment[1] == kJpegApp2 && HasPrefix(segment, 4, kIcc, 12)) {
      // Pieces may come in any order. Where a number is repeated, the later segment replaces the
      // earlier.
      pieces[segment[16]].assign(segment.begin() + 18, segment.end());
      count = segment[17];
    }
  }
  profile->clear();
  // The count is the one in the last ICC segment. Matching it is not enough: pieces 1 and 3 with a
  // count of 2 pass here and fail in the loop below, leaving piece 1 in `profile`, so its content
  // means nothing after false.
  if (pieces.empty() || static_cast<int>(pieces.size()) != count) return false;
  for (int i = 1; i <= count; ++i) {
    auto piece = pieces.find(i);
    if (piece == pieces.end()) return false;
    profile->insert(profile->end(), piece->second.begin(), piece->second.end());
  }
  return true;
}

PngChunk IccProfileChunk(const std::vector<uint8_t>& profile) {
  std::vector<uint8_t> compressed = profile.empty() ? std::vector<uint8_t>() : Deflate(profile);
  // A chunk with an empty type is the sign of failure that JpegSegmentsToPngChunks tests for.
  if (compressed.empty()) return PngChunk{};
  std::vector<uint8_t> data = Bytes("ICC Profile", 12);
  data.push_back(0);  // deflate
  data.insert(data.end(), compressed.begin(), compressed.end());
  return Chunk("iCCP", data);
}

void JpegSegmentsToPngChunks(const std::vector<std::vector<uint8_t>>& segments,
                             PngChunks* chunks, std::vector<std::string>* lost) {
  bool anyProfile = false;
  std::vector<uint8_t> packet;
  for (const std::vector<uint8_t>& segment : segments) {
    if (segment.size() < 4) continue;
    uint8_t marker = segment[1];
    if (marker == kJpegApp2 && HasPrefix(segment, 4, kIcc, 12) && segment.size() >= 18) {
      // Only noted here, as one segment may hold just a part of the profile; IccProfileOfSegments
      // gathers them all after the loop.
      anyProfile = true;
    } else if (marker == kJpegApp1 && HasPrefix(segment, 4, kExif, 6)) {
      chunks->push_back(Chunk("eXIf", std::vector<uint8_t>(segment.begin() + 10, segment.end())));
    } else if (XmpPacketOfSegment(segment, &packet)) {
      chunks->push_back(XmpChunk(packet));
    } else if (marker == kJpegCom) {
      std::vector<uint8_t> data = Bytes("Comment", 8);
      data.insert(data.end(), segment.begin() + 4, segment.end());
      chunks->push_back(Chunk("tEXt", data));
    } else {
      // JFIF and Adobe segments have an empty name, which AddName ignores, so they are left out
      // without a report.
      AddName(lost, JpegSegmentName(segment));
    }
  }
  if (!anyProfile) return;
  std::vector<uint8_t> whole;
  PngChunk iccp = IccProfileOfSegments(segments, &whole) ? IccProfileChunk(whole) : PngChunk{};
  if (iccp.type.empty()) {
    AddName(lost, "ICC profile");
    return;
  }
  // Put ahead of the chunks already in the list: PNG wants iCCP before the palette and the image
  // data.
  chunks->insert_front(iccp);
}
