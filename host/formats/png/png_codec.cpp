// PNG chunk reading and a streaming PNG writer on libdeflate; no Windows headers, so that the native
// tests and fuzzers run them.
#include "host/formats/png/png_codec.h"

#include "host/formats/icc_profile.h"
#include "host/formats/png/deflate_stream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The format's own limit on a chunk's length.
const uint32_t kMaxChunkLength = 0x7FFFFFFFu;
// IDAT chunks are written as the compressed bytes come, in pieces of this size.
const size_t kIdatBytes = 256 * 1024;

uint32_t ReadBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t ReadBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void AppendBe16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v >> 8));
  out->push_back(uint8_t(v));
}

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsChunkType(const uint8_t* t) { return IsLetter(t[0]) && IsLetter(t[1]) && IsLetter(t[2]) && IsLetter(t[3]); }
// Bit 5 of a letter is the lower-case bit.
bool IsAncillary(const PngType& type) { return (type.letters[0] & 0x20) != 0; }
bool IsSafeToCopy(const PngType& type) { return (type.letters[3] & 0x20) != 0; }

// Chunks that describe the image in a way a re-encoding at the same size keeps true.
bool IsKeptChunk(const PngType& type) {
  static const char* const kept[] = {"iCCP", "sRGB", "gAMA", "cHRM", "cICP", "pHYs", "sCAL", "tEXt",
                                     "zTXt", "iTXt", "eXIf", "tIME", "oFFs", "pCAL", "sTER"};
  for (const char* k : kept) {
    if (type == k) return true;
  }
  return false;
}

}  // namespace

bool InflateIccp(const uint8_t* data, uint32_t length, std::vector<uint8_t>* profile) {
  const uint8_t* nameEnd = static_cast<const uint8_t*>(std::memchr(data, 0, std::min<uint32_t>(length, 80)));
  if (nameEnd == nullptr || nameEnd == data || size_t(data + length - nameEnd) < 2 || nameEnd[1] != 0) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  z.next_in = const_cast<Bytef*>(nameEnd + 2);
  z.avail_in = uInt(data + length - (nameEnd + 2));
  profile->clear();
  uint8_t buffer[16384];
  int status = Z_OK;
  while (status == Z_OK && profile->size() < (64u << 20)) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    profile->insert(profile->end(), buffer, buffer + (sizeof buffer - z.avail_out));
    if (status == Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  return status == Z_STREAM_END;
}

namespace {

// Whether a chunk kept as it is holds a value a reader takes: the length its type has, values in
// range, a keyword where one leads. libpng drops the others as invalid, so they are named lost.
bool IsValidKeptChunk(const PngType& type, const uint8_t* data, uint32_t length, int outputChannels) {
  struct Fixed {
    const char* type;
    uint32_t length;
  };
  static const Fixed fixed[] = {{"gAMA", 4}, {"cHRM", 32}, {"sRGB", 1}, {"cICP", 4}, {"pHYs", 9},
                                {"tIME", 7}, {"oFFs", 9}, {"sTER", 1}};
  for (const Fixed& f : fixed) {
    if (type == f.type) {
      if (length != f.length) return false;
      if (type == "sRGB") return data[0] <= 3;
      if (type == "pHYs") return data[8] <= 1;
      if (type == "sTER") return data[0] <= 1;
      if (type == "gAMA") return ReadBe32(data) != 0;
      return true;
    }
  }
  if (type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "pCAL" || type == "iCCP") {
    if (length == 0) return false;
    const void* end = std::memchr(data, 0, std::min<uint32_t>(length, 80));
    if (end == nullptr || end == data) return false;  // a keyword of 1 to 79 bytes, then its zero
  }
  if (type == "eXIf") {
    return length >= 8 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                           (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42));
  }
  if (type == "iCCP") {
    std::vector<uint8_t> profile;
    if (!InflateIccp(data, length, &profile) || !IsIccProfile(profile.data(), profile.size())) return false;
    // A grey profile describes grey pixels only, a colour one colours: as the output has them.
    const bool greyProfile = std::memcmp(profile.data() + 16, "GRAY", 4) == 0;
    const bool colourProfile = std::memcmp(profile.data() + 16, "RGB ", 4) == 0;
    return outputChannels <= 2 ? greyProfile : colourProfile;
  }
  return true;
}

// sBIT for the output's layout: the significant bits of its grey or colour channels and of its
// alpha, from the input's (grey for each colour, the most of the colours for grey); an alpha the
// input's tRNS made has the bits of the samples it keyed. False when the input's sBIT is not
// valid for its own colour type and depth.
bool ConvertSignificantBits(const uint8_t* data, uint32_t length, int colourType, int bitDepth, int outDepth,
                            int outChannels, std::vector<uint8_t>* out) {
  static const uint32_t kLengths[] = {1, 0, 3, 3, 2, 0, 4};
  if (colourType > 6 || kLengths[colourType] != length) return false;
  const int most = colourType == 3 ? 8 : bitDepth;
  for (uint32_t i = 0; i < length; ++i) {
    if (data[i] == 0 || data[i] > most) return false;
  }
  const bool greyInput = colourType == 0 || colourType == 4;
  uint8_t colour[3];
  for (int c = 0; c < 3; ++c) colour[c] = data[greyInput ? 0 : c];
  const uint8_t alpha = colourType == 4 ? data[1] : colourType == 6 ? data[3] : uint8_t(most);
  out->clear();
  if (outChannels <= 2) {
    out->push_back(std::max({colour[0], colour[1], colour[2]}));
  } else {
    out->insert(out->end(), colour, colour + 3);
  }
  if (outChannels == 2 || outChannels == 4) out->push_back(alpha);
  for (uint8_t& bits : *out) bits = uint8_t(std::min(int(bits), outDepth));
  return true;
}

// A suggested palette, valid beside any colour type: a keyword, a sample depth of 8 or 16, and
// whole entries of that depth.
bool IsValidSuggestedPalette(const uint8_t* data, uint32_t length) {
  const uint8_t* nameEnd = static_cast<const uint8_t*>(std::memchr(data, 0, std::min<uint32_t>(length, 80)));
  if (nameEnd == nullptr || nameEnd == data || size_t(data + length - nameEnd) < 2) return false;
  const uint8_t depth = nameEnd[1];
  const size_t entries = size_t(data + length - (nameEnd + 2));
  return (depth == 8 && entries % 6 == 0) || (depth == 16 && entries % 10 == 0);
}

// Chunks bound to the input's pixel format or palette; handled (or named as dropped) one by one.
bool IsFormatBoundChunk(const PngType& type) {
  static const char* const bound[] = {"PLTE", "tRNS", "bKGD", "sBIT", "hIST", "sPLT"};
  for (const char* b : bound) {
    if (type == b) return true;
  }
  return false;
}

void NoteDropped(std::vector<std::string>* dropped, const PngType& type) {
  const std::string name = NameOf(type);
  if (std::find(dropped->begin(), dropped->end(), name) == dropped->end()) dropped->push_back(name);
}

using RawChunk = PngChunkView;

struct Header {
  int bitDepth = 0;
  int colourType = 0;
};

bool IsValidHeader(const Header& h) {
  switch (h.colourType) {
    case 0: return h.bitDepth == 1 || h.bitDepth == 2 || h.bitDepth == 4 || h.bitDepth == 8 || h.bitDepth == 16;
    case 3: return h.bitDepth == 1 || h.bitDepth == 2 || h.bitDepth == 4 || h.bitDepth == 8;
    case 2: case 4: case 6: return h.bitDepth == 8 || h.bitDepth == 16;
    default: return false;
  }
}

// Every chunk from the header to the end chunk, each checked for length and CRC; the bytes after
// the end chunk are not looked at. False for anything a decoder would refuse at chunk level. An
// ancillary chunk whose CRC is wrong is left out, as decoders discard it, and its type noted in
// *damaged when given. Each chunk is shown to `visit` as it passes, none held.
template <typename Visit>
bool WalkChunks(const uint8_t* file, size_t size, Header* header, uint32_t* width, uint32_t* height,
                const Visit& visit, std::vector<std::string>* damaged = nullptr) {
  if (file == nullptr || size < 8 || std::memcmp(file, kSignature, 8) != 0) return false;
  size_t pos = 8;
  size_t shown = 0;
  bool seenImageData = false;
  bool seenPalette = false;
  bool seenEnd = false;
  while (!seenEnd) {
    if (size - pos < 12) return false;
    uint32_t length = ReadBe32(file + pos);
    const uint8_t* type = file + pos + 4;
    if (length > kMaxChunkLength || !IsChunkType(type)) return false;
    if (size - pos - 12 < length) return false;
    const uint8_t* data = type + 4;
    RawChunk chunk{PngType{}, length, data, seenImageData};
    std::memcpy(chunk.type.letters, type, 4);
    uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), type, length + 4));
    if (crc != ReadBe32(data + length)) {
      if (!IsAncillary(chunk.type) || shown == 0) return false;
      if (damaged != nullptr) damaged->push_back(NameOf(chunk.type));
      pos += size_t{length} + 12;
      continue;
    }
    bool first = shown == 0;
    if (first != (chunk.type == "IHDR")) return false;
    if (chunk.type == "IHDR") {
      if (length != 13) return false;
      *width = ReadBe32(data);
      *height = ReadBe32(data + 4);
      header->bitDepth = data[8];
      header->colourType = data[9];
      if (*width == 0 || *height == 0 || *width > kMaxChunkLength || *height > kMaxChunkLength) return false;
      if (!IsValidHeader(*header) || data[10] != 0 || data[11] != 0 || data[12] > 1) return false;
    } else if (chunk.type == "IDAT") {
      if (header->colourType == 3 && !seenPalette) return false;  // no colours for the indices
      seenImageData = true;
    } else if (chunk.type == "PLTE") {
      if (header->colourType == 0 || header->colourType == 4 || seenImageData) return false;
      seenPalette = true;
    } else if (chunk.type == "IEND") {
      seenEnd = true;
    } else if (!IsAncillary(chunk.type)) {
      return false;  // a critical chunk no decoder here knows: the image cannot be read
    }
    visit(chunk);
    ++shown;
    pos += size_t{length} + 12;
  }
  return seenImageData;
}

// The background colour (r, g, b) at *sourceDepth bits, or false when it cannot be told.
bool BackgroundColour(const RawChunk& bkgd, const Header& h, const RawChunk* palette, uint32_t rgb[3],
                      int* sourceDepth) {
  if (h.colourType == 3) {
    if (bkgd.length != 1 || palette == nullptr || size_t{bkgd.data[0]} * 3 + 3 > palette->length) return false;
    for (int i = 0; i < 3; ++i) rgb[i] = palette->data[bkgd.data[0] * 3 + i];
    *sourceDepth = 8;
    return true;
  }
  uint32_t limit = (1u << h.bitDepth) - 1;
  if (h.colourType == 0 || h.colourType == 4) {
    if (bkgd.length != 2) return false;
    rgb[0] = rgb[1] = rgb[2] = ReadBe16(bkgd.data);
  } else {
    if (bkgd.length != 6) return false;
    for (int i = 0; i < 3; ++i) rgb[i] = ReadBe16(bkgd.data + 2 * i);
  }
  if (rgb[0] > limit || rgb[1] > limit || rgb[2] > limit) return false;
  *sourceDepth = h.bitDepth;
  return true;
}

// A sample of `from` bits at `to` bits, as a decoder widens it (bit replication is exact scaling
// for these depths) or narrows it (rounded).
uint32_t RescaleSample(uint32_t v, int from, int to) {
  uint32_t fromMax = (1u << from) - 1, toMax = (1u << to) - 1;
  return (v * toMax + fromMax / 2) / fromMax;
}

// bKGD rewritten for the output's layout; false when the output cannot show the colour (a
// coloured background behind a grey output).
bool ConvertBackground(const RawChunk& bkgd, const Header& h, const RawChunk* palette, int outDepth,
                       int outChannels, std::vector<uint8_t>* out) {
  uint32_t rgb[3];
  int depth = 0;
  if (!BackgroundColour(bkgd, h, palette, rgb, &depth)) return false;
  for (uint32_t& v : rgb) v = RescaleSample(v, depth, outDepth);
  out->clear();
  if (outChannels <= 2) {
    if (rgb[0] != rgb[1] || rgb[1] != rgb[2]) return false;
    AppendBe16(out, rgb[0]);
  } else {
    for (uint32_t v : rgb) AppendBe16(out, v);
  }
  return true;
}

int NaturalChannels(int colourType, bool transparency) {
  switch (colourType) {
    case 0: return transparency ? 2 : 1;
    case 4: return 2;
    case 6: return 4;
    default: return transparency ? 4 : 3;  // 2 RGB, 3 palette
  }
}

bool IsValidOutput(int bitDepth, int channels) {
  if (bitDepth == 1 || bitDepth == 2 || bitDepth == 4) return channels == 1;
  return (bitDepth == 8 || bitDepth == 16) && channels >= 1 && channels <= 4;
}

}  // namespace

bool IsValidPngChunkFor(const PngChunkView& chunk, int outputChannels) {
  if (chunk.length > kMaxChunkLength) return false;
  return IsValidKeptChunk(chunk.type, chunk.data, chunk.length, outputChannels);
}

bool WalkPngChunks(const uint8_t* file, size_t size, const std::function<void(const PngChunkView&)>& visit,
                   std::vector<std::string>* damaged) {
  if (damaged != nullptr) damaged->clear();
  Header h;
  uint32_t width = 0, height = 0;
  return WalkChunks(file, size, &h, &width, &height, visit, damaged);
}

size_t PngImageEnd(const uint8_t* file, size_t size) {
  if (file == nullptr || size < 8 || std::memcmp(file, kSignature, 8) != 0) return size;
  size_t pos = 8;
  while (size - pos >= 12) {
    uint32_t length = ReadBe32(file + pos);
    if (length > kMaxChunkLength || size - pos - 12 < length) return size;
    bool end = std::memcmp(file + pos + 4, "IEND", 4) == 0;
    pos += size_t{length} + 12;
    if (end) return pos;
  }
  return size;
}

bool LooksLikePng(const uint8_t* file, size_t size) {
  return file != nullptr && size >= 33 && std::memcmp(file, kSignature, 8) == 0 &&
         std::memcmp(file + 12, "IHDR", 4) == 0;
}

bool ReadPngLayout(const uint8_t* file, size_t size, PngLayout* layout) {
  try {
    Header h;
    uint32_t width = 0, height = 0;
    bool transparency = false;
    auto seeTransparency = [&](const RawChunk& c) { transparency = transparency || c.type == "tRNS"; };
    if (!WalkChunks(file, size, &h, &width, &height, seeTransparency)) return false;
    layout->width = width;
    layout->height = height;
    layout->bitDepth = h.bitDepth == 16 ? 16 : 8;
    layout->channels = NaturalChannels(h.colourType, transparency);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ReadPngMetadataChunks(const uint8_t* file, size_t size, int outputBitDepth, int outputChannels,
                           PngChunks* chunks, std::vector<std::string>* dropped) {
  chunks->clear();
  dropped->clear();
  if (!IsValidOutput(outputBitDepth, outputChannels)) return false;
  try {
    Header h;
    uint32_t width = 0, height = 0;
    // Walked twice, the first time for the palette a background colour may index wherever it
    // stands: a walk costs its CRCs, a list of the chunks memory by their number.
    // It also counts them, so that the list is made at its size at once: grown by doubling, it
    // would take twice its size for a moment.
    RawChunk palette{};
    bool anyPalette = false;
    size_t count = 0, dataBytes = 0;
    auto seePalette = [&](const RawChunk& c) {
      if (c.type == "IHDR" || c.type == "IDAT" || c.type == "IEND") return;
      ++count;
      dataBytes += c.length;
      if (c.type != "PLTE") return;
      palette = c;
      anyPalette = true;
    };
    if (!WalkChunks(file, size, &h, &width, &height, seePalette)) return false;
    chunks->reserve(count, dataBytes);
    std::vector<uint8_t> converted;
    auto keep = [&](const RawChunk& c) {
      if (c.type == "IHDR" || c.type == "IDAT" || c.type == "IEND") return;
      if (IsKeptChunk(c.type)) {
        if (IsValidKeptChunk(c.type, c.data, c.length, outputChannels)) {
          chunks->push_back(c);
        } else {
          NoteDropped(dropped, c.type);
        }
      } else if (c.type == "sBIT") {
        if (ConvertSignificantBits(c.data, c.length, h.colourType, h.bitDepth, outputBitDepth, outputChannels,
                                   &converted)) {
          chunks->push_back(RawChunk{c.type, uint32_t(converted.size()), converted.data(), c.afterImageData});
        } else {
          NoteDropped(dropped, c.type);
        }
      } else if (c.type == "sPLT") {
        if (IsValidSuggestedPalette(c.data, c.length)) {
          chunks->push_back(c);
        } else {
          NoteDropped(dropped, c.type);
        }
      } else if (c.type == "bKGD") {
        if (ConvertBackground(c, h, anyPalette ? &palette : nullptr, outputBitDepth, outputChannels, &converted)) {
          chunks->push_back(RawChunk{c.type, uint32_t(converted.size()), converted.data(), c.afterImageData});
        } else {
          NoteDropped(dropped, c.type);
        }
      } else if (c.type == "PLTE" || c.type == "tRNS") {
        // A palette and its transparency become the pixels (and alpha) themselves; only a
        // suggested palette beside true colour is information the output no longer has.
        if (c.type == "PLTE" && h.colourType != 3) NoteDropped(dropped, c.type);
      } else if (IsFormatBoundChunk(c.type)) {
        NoteDropped(dropped, c.type);  // hIST: counts of a palette's entries, which a true-colour output has not
      } else if (IsSafeToCopy(c.type)) {
        chunks->push_back(c);
      } else {
        NoteDropped(dropped, c.type);  // may depend on the pixels, which are rewritten
      }
    };
    WalkChunks(file, size, &h, &width, &height, keep);
    return true;
  } catch (const std::bad_alloc&) {
    chunks->clear();
    dropped->clear();
    return false;
  }
}

bool ReadPngMetadataChunks(const uint8_t* file, size_t size, PngChunks* chunks,
                           std::vector<std::string>* dropped) {
  PngLayout natural;
  if (!ReadPngLayout(file, size, &natural)) {
    chunks->clear();
    dropped->clear();
    return false;
  }
  return ReadPngMetadataChunks(file, size, natural.bitDepth, natural.channels, chunks, dropped);
}

// ---- Writing

namespace {

struct Writer {
  ByteSink sink;
  void* context;
};

bool WriteChunk(const Writer& w, const char* type, const uint8_t* data, size_t length) {
  if (length > kMaxChunkLength) return false;
  uint8_t head[8];
  PutBe32(head, uint32_t(length));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(crc32(0, nullptr, 0), head + 4, 4);
  // zlib's crc32 takes a uInt length; chunks here stay below 2 GiB.
  if (length > 0) crc = crc32(crc, data, uInt(length));
  uint8_t tail[4];
  PutBe32(tail, uint32_t(crc));
  if (!w.sink(w.context, head, 8)) return false;
  if (length > 0 && !w.sink(w.context, data, length)) return false;
  return w.sink(w.context, tail, 4);
}

// Chunks that the format places before a palette, if there is one.
bool PrecedesPalette(const PngType& type) {
  static const char* const before[] = {"cHRM", "gAMA", "iCCP", "sRGB", "sBIT", "cICP", "mDCV", "cLLI"};
  return std::any_of(std::begin(before), std::end(before), [&](const char* t) { return type == t; });
}

enum class Place { BeforePalette, AfterPalette, BeforeImageData, AfterImageData };

bool WriteChunks(const Writer& w, const PngChunks& chunks, Place place) {
  for (const PngChunkView c : chunks) {
    bool after = place == Place::AfterImageData;
    if (c.afterImageData != after) continue;
    if (place == Place::BeforePalette && !PrecedesPalette(c.type)) continue;
    if (place == Place::AfterPalette && PrecedesPalette(c.type)) continue;
    // Critical chunks are the writer's own: one given here would make a second header or image.
    if (!IsChunkType(reinterpret_cast<const uint8_t*>(c.type.letters)) || !IsAncillary(c.type)) return false;
    if (!WriteChunk(w, c.type.letters, c.data, c.length)) return false;
  }
  return true;
}

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// p - a, p - b and p - c for p = a + b - c, written so that the choice compiles without branches:
// on photographs the choice is unpredictable, and branches on it took most of the filters' time.
uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int bc = pb <= pc ? b : c;
  return uint8_t(pa <= pb && pa <= pc ? a : bc);
}

// out[0] is the filter byte; row and prior hold `bytes` bytes (prior all zero above the first row).
void FilterRow(Filter f, const uint8_t* row, const uint8_t* prior, size_t bytes, size_t bpp, uint8_t* out) {
  out[0] = f;
  uint8_t* o = out + 1;
  size_t head = std::min(bpp, bytes);
  switch (f) {
    case kNone:
      std::memcpy(o, row, bytes);
      break;
    case kSub:
      std::memcpy(o, row, head);
      for (size_t i = bpp; i < bytes; ++i) o[i] = uint8_t(row[i] - row[i - bpp]);
      break;
    case kUp:
      for (size_t i = 0; i < bytes; ++i) o[i] = uint8_t(row[i] - prior[i]);
      break;
    case kAverage:
      for (size_t i = 0; i < head; ++i) o[i] = uint8_t(row[i] - (prior[i] >> 1));
      for (size_t i = bpp; i < bytes; ++i) o[i] = uint8_t(row[i] - ((row[i - bpp] + prior[i]) >> 1));
      break;
    case kPaeth:
      for (size_t i = 0; i < head; ++i) o[i] = uint8_t(row[i] - prior[i]);
      for (size_t i = bpp; i < bytes; ++i)
        o[i] = uint8_t(row[i] - PaethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
      break;
  }
}

// How many bits the filtered bytes would take coded by their own frequencies (their entropy), less
// a term the same for every filter of a row: the filter of least cost compresses best. On
// photographs it chose filters that deflated 2-6 % smaller than the usual heuristic (the least sum
// of magnitudes, bytes taken as signed), at the same cost, and never larger on drawn pictures.
// The bytes are counted in four tables, so that a run of one value does not wait on its own count;
// a row holds fewer than 2^34 bytes, so no table counts to 2^32.
double FilteredCost(const uint8_t* filtered, size_t bytes) {
  uint32_t counts[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= bytes; i += 4) {
    ++counts[0][filtered[i]];
    ++counts[1][filtered[i + 1]];
    ++counts[2][filtered[i + 2]];
    ++counts[3][filtered[i + 3]];
  }
  for (; i < bytes; ++i) ++counts[0][filtered[i]];
  double sum = 0;
  for (size_t v = 0; v < 256; ++v) {
    uint64_t count = uint64_t{counts[0][v]} + counts[1][v] + counts[2][v] + counts[3][v];
    if (count > 1) sum -= double(count) * std::log2(double(count));
  }
  return sum;
}

struct Deflater {
  z_stream z{};
  bool open = false;
  ~Deflater() {
    if (open) deflateEnd(&z);
  }
};

// Feeds `count` bytes (or the end of the stream) to zlib, writing full IDAT chunks as they fill.
bool Compress(Deflater* d, const uint8_t* bytes, size_t count, bool finish, std::vector<uint8_t>* idat,
              const Writer& w) {
  // zlib counts its input in a uInt: a row of a very wide 16-bit image goes in pieces.
  const size_t piece = size_t{1} << 30;
  for (; count > piece; bytes += piece, count -= piece) {
    if (!Compress(d, bytes, piece, false, idat, w)) return false;
  }
  z_stream& z = d->z;
  z.next_in = const_cast<Bytef*>(bytes);
  z.avail_in = uInt(count);
  for (;;) {
    z.next_out = idat->data() + (kIdatBytes - z.avail_out);
    int result = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    if (result == Z_STREAM_ERROR) return false;
    if (z.avail_out == 0) {
      if (!WriteChunk(w, "IDAT", idat->data(), kIdatBytes)) return false;
      z.avail_out = uInt(kIdatBytes);
      continue;
    }
    if (finish ? result == Z_STREAM_END : z.avail_in == 0) break;
  }
  if (finish && z.avail_out < kIdatBytes) return WriteChunk(w, "IDAT", idat->data(), kIdatBytes - z.avail_out);
  return true;
}

// Compressed bytes on their way into IDAT chunks of kIdatBytes. With a cap, they are held back
// whole instead, until the stream is done; Append is false (and `over` set) once they would pass it.
struct IdatStream {
  const Writer& w;
  std::vector<uint8_t> buffer;
  uint64_t cap = 0;
  bool over = false;

  bool Append(const uint8_t* bytes, size_t count) {
    if (cap != 0) {
      over = buffer.size() + count > cap;
      if (!over) buffer.insert(buffer.end(), bytes, bytes + count);
      return !over;
    }
    while (count > 0) {
      size_t take = std::min(count, kIdatBytes - buffer.size());
      buffer.insert(buffer.end(), bytes, bytes + take);
      bytes += take;
      count -= take;
      if (buffer.size() == kIdatBytes) {
        if (!WriteChunk(w, "IDAT", buffer.data(), buffer.size())) return false;
        buffer.clear();
      }
    }
    return true;
  }
  bool Finish() { return buffer.empty() || WriteChunk(w, "IDAT", buffer.data(), buffer.size()); }
};

// How an effort filters and deflates, measured on a framed 2-megapixel photo-like picture on one
// core (libdeflate's level: size, time): Fast: every row filtered Up at level 1 (1.060 MB,
// 0.03 s). Standard: each row's filter chosen by its entropy, level 6 (0.908 MB, 0.15 s; levels
// 5, 7 and 8: 0.926, 0.879, 0.842 MB in 0.11, 0.28, 0.77 s). Level 6 is the least that stays
// well under nine tenths of what ImageMagick writes for the same frame (1.029 MB), in half the time
// of level 7. Smallest: the same filters at level 12 (0.717 MB, 2.9 s).
struct Compression {
  int deflateLevel;   // libdeflate's, for the bands
  int level;          // zlib's, for rows too wide for a band
  int strategy;
  bool chooseFilter;  // per row by the heuristic; otherwise Up
  unsigned mostThreads;
  uint8_t zlibHeader[2];
};

const unsigned kEveryCore = 0xFFFFFFFFu;

// Level 1 gains little beyond four threads and leaves the rest to the other files of a batch;
// levels 6 and 12 spend their time searching matches, so they take every core.
Compression CompressionFor(PngEffort effort) {
  switch (effort) {
    case PngEffort::Fast: return {1, 1, Z_RLE, false, 4, {0x78, 0x01}};
    case PngEffort::Standard: return {6, 6, Z_FILTERED, true, kEveryCore, {0x78, 0x9C}};
    default: return {12, 9, Z_FILTERED, true, kEveryCore, {0x78, 0xDA}};
  }
}

// Palette indices are not filtered, as libpng and ImageMagick leave them (a difference of two
// indices means nothing), nor are greys of fewer than 8 bits, as libpng leaves them by default,
// and both are deflated with the default strategy, whose short matches suit them.
Compression CompressionForIndices(PngEffort effort) {
  Compression c = CompressionFor(effort);
  c.chooseFilter = false;
  if (effort != PngEffort::Fast) c.strategy = Z_DEFAULT_STRATEGY;
  return c;
}

// Filters a row (its filter byte first) into one of two buffers of rowBytes + 1, neither of them
// the row's own place, and returns the one that holds it.
const uint8_t* FilterForCompression(const Compression& c, const uint8_t* row, const uint8_t* prior,
                                    size_t rowBytes, size_t bpp, uint8_t* one, uint8_t* other) {
  if (!c.chooseFilter) {
    FilterRow(kUp, row, prior, rowBytes, bpp, one);
    return one;
  }
  // Each filter is tried in whichever of the two buffers does not hold the best so far.
  double bestCost = HUGE_VAL;
  const uint8_t* best = nullptr;
  uint8_t* next = one;
  for (Filter f : {kNone, kSub, kUp, kAverage, kPaeth}) {
    FilterRow(f, row, prior, rowBytes, bpp, next);
    double cost = FilteredCost(next + 1, rowBytes);
    if (cost < bestCost) {
      bestCost = cost;
      best = next;
      next = next == one ? other : one;
    }
  }
  return best;
}

// Rows too wide for a band's zlib counts: one stream, fed in pieces.
bool WriteImageDataAsOneStream(const PngLayout& layout, const Compression& c, PngRowSource rows,
                               void* rowContext, const Writer& w) {
  size_t bpp = size_t(layout.channels) * size_t(layout.bitDepth / 8);
  size_t rowBytes = size_t{layout.width} * bpp;  // below 2^31 * 8: no overflow on 64 bits
  std::vector<uint8_t> row(rowBytes), prior(rowBytes, 0), one(rowBytes + 1), other(rowBytes + 1);
  std::vector<uint8_t> idat(kIdatBytes);
  Deflater d;
  if (deflateInit2(&d.z, c.level, Z_DEFLATED, 15, 9, c.strategy) != Z_OK) return false;
  d.open = true;
  d.z.next_out = idat.data();
  d.z.avail_out = uInt(kIdatBytes);
  for (uint32_t y = 0; y < layout.height; ++y) {
    rows(rowContext, y, row.data());
    const uint8_t* filtered = FilterForCompression(c, row.data(), prior.data(), rowBytes, bpp, one.data(), other.data());
    if (!Compress(&d, filtered, rowBytes + 1, false, &idat, w)) return false;
    row.swap(prior);
  }
  return Compress(&d, nullptr, 0, true, &idat, w);
}

// A palette's colours (red, green, blue, alpha as one number) to their indices, by open addressing
// in twice as many slots as entries can be; of two equal entries the first is found.
struct PaletteLookup {
  static const size_t kSlots = 512;
  uint32_t keys[kSlots];
  int16_t indices[kSlots];  // -1: free
};

uint32_t Key(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  return uint32_t{red} << 24 | uint32_t{green} << 16 | uint32_t{blue} << 8 | alpha;
}

size_t SlotOf(uint32_t key) { return (key * 2654435761u) >> 23; }  // 9 bits

int FindIndex(const PaletteLookup& l, uint32_t key) {
  for (size_t slot = SlotOf(key);; slot = (slot + 1) % PaletteLookup::kSlots) {
    if (l.indices[slot] < 0 || l.keys[slot] == key) return l.indices[slot];
  }
}

// False when the palette is full.
bool AddIndex(PaletteLookup* l, uint32_t key, int index) {
  for (size_t slot = SlotOf(key);; slot = (slot + 1) % PaletteLookup::kSlots) {
    if (l->indices[slot] >= 0 && l->keys[slot] == key) return true;
    if (l->indices[slot] < 0) {
      if (index >= 256) return false;
      l->keys[slot] = key;
      l->indices[slot] = int16_t(index);
      return true;
    }
  }
}

void BuildLookup(const std::vector<uint8_t>& palette, PaletteLookup* l) {
  std::fill(std::begin(l->indices), std::end(l->indices), int16_t{-1});
  for (size_t i = 0; i + 4 <= palette.size(); i += 4) {
    AddIndex(l, Key(palette[i], palette[i + 1], palette[i + 2], palette[i + 3]), int(i / 4));
  }
}

// A row of 8-bit colour (channels 3 or 4) as packed indices, the leftmost pixel in the highest
// bits; false for a colour the palette lacks.
bool PackIndices(const PaletteLookup& l, const uint8_t* row, uint32_t width, int channels, int bits, uint8_t* out) {
  std::memset(out, 0, (size_t{width} * bits + 7) / 8);
  uint32_t lastKey = 0;
  int index = -1;
  for (uint32_t x = 0; x < width; ++x, row += channels) {
    uint32_t key = Key(row[0], row[1], row[2], channels == 4 ? row[3] : 255);
    if (index < 0 || key != lastKey) {
      index = FindIndex(l, key);
      if (index < 0) return false;
      lastKey = key;
    }
    size_t bit = size_t{x} * bits;
    out[bit / 8] = uint8_t(out[bit / 8] | index << (8 - bits - bit % 8));
  }
  return true;
}

// A row of 8-bit grey as samples of `bits` (1, 2 or 4), the leftmost in the highest bits; false
// for a grey that is not one of the depth's levels (v * 255 / (2^bits - 1)).
bool PackGreyLevels(const uint8_t* row, uint32_t width, int bits, uint8_t* out) {
  std::memset(out, 0, (size_t{width} * bits + 7) / 8);
  const int step = 255 / ((1 << bits) - 1);
  for (uint32_t x = 0; x < width; ++x) {
    if (row[x] % step != 0) return false;
    size_t bit = size_t{x} * bits;
    out[bit / 8] = uint8_t(out[bit / 8] | (row[x] / step) << (8 - bits - bit % 8));
  }
  return true;
}

// How rows given as 8-bit samples are packed into fewer bits: palette indices or grey levels.
struct Indexing {
  const PaletteLookup* lookup = nullptr;  // the palette's, when indexed
  uint32_t width = 0;
  int channels = 0;
  int bits = 8;
  bool grey = false;  // grey of 1, 2 or 4 bits
  bool Packs() const { return lookup != nullptr || grey; }
};

// False for a colour out of the palette, or a grey that is not one of the depth's levels.
bool PackRow(const Indexing& indexing, const uint8_t* row, uint8_t* out) {
  if (indexing.grey) return PackGreyLevels(row, indexing.width, indexing.bits, out);
  return PackIndices(*indexing.lookup, row, indexing.width, indexing.channels, indexing.bits, out);
}

// A band of rows, filtered and then deflated whole by libdeflate on a worker thread, its stream
// then made to go on (ContinueDeflateStream) so that the bands' streams joined make one. A band
// starts with no window of the band before (libdeflate takes none); bands of 512 KiB lost 0.1 %
// to that against bands of 2 MiB, on photographs. A filter depends only on a row and the one
// above it, so no band waits for another and the bytes are the same whatever the threads.
// The rows are filtered where they were gathered, the last first, so that each is filtered against
// the row above it as given: a band holds its rows once. Its two large buffers are not cleared
// first: a page is touched only when written, and the compressed bytes fill a part of theirs.
struct Buffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t count = 0;
  void Allocate(size_t n) {
    bytes.reset(new uint8_t[n]);
    count = n;
  }
  uint8_t* data() { return bytes.get(); }
  size_t size() const { return count; }
};

struct Band {
  std::vector<uint8_t> above;  // the row before the band's first, zero above the image's first
  std::vector<uint8_t> below;  // the band's last row as given, for the next band's row above
  size_t rowCount = 0;
  // Each row after its filter byte, as given or as packed indices; then the same filtered.
  Buffer raw;
  size_t rawBytes = 0;
  std::vector<uint8_t> one, other;  // a row's scratch for the filters tried
  Buffer packed;                    // room for the worst case and the closing empty block
  size_t packedBytes = 0;
  uint32_t adler = 0;
  bool last = false;
  bool ok = false;
  bool finished = false;  // guarded by the pool's lock
};

// Small enough that the last bands, coded after the last row comes, keep most cores busy: apply on
// a 6000 x 4000 photograph took about 0.95 of the time in bands of 1 MiB, for a file 0.02 % larger;
// bands of 256 KiB gained nothing more.
const size_t kBandBytes = 512 * 1024;
// Beyond this a band of one row no longer fits zlib's 32-bit counts with room to spare.
const size_t kOneStreamRowBytes = size_t{128} << 20;
// What ContinueDeflateStream may add: an empty stored block and the byte its header may spill into.
const size_t kContinuationBytes = 5;

// The band's rows filtered in place, the last first; packed indices are left unfiltered.
void FilterBand(const Compression& c, const Indexing& indexing, size_t rowBytes, size_t bpp, Band* b) {
  const size_t stride = rowBytes + 1;
  b->rawBytes = b->rowCount * stride;
  for (size_t r = b->rowCount; r-- > 0;) {
    uint8_t* out = b->raw.data() + r * stride;
    if (indexing.Packs()) {
      out[0] = kNone;
      continue;
    }
    const uint8_t* prior = r == 0 ? b->above.data() : out - rowBytes;  // the row above, not filtered yet
    std::memcpy(out, FilterForCompression(c, out + 1, prior, rowBytes, bpp, b->one.data(), b->other.data()), stride);
  }
}

struct Compressor {
  libdeflate_compressor* c;
  explicit Compressor(int level) : c(libdeflate_alloc_compressor(level)) {}
  ~Compressor() { libdeflate_free_compressor(c); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

void DeflateBand(libdeflate_compressor* compressor, Band* b) {
  b->ok = false;
  if (compressor == nullptr) return;
  b->packedBytes = libdeflate_deflate_compress(compressor, b->raw.data(), b->rawBytes, b->packed.data(),
                                               b->packed.size() - kContinuationBytes);
  b->ok = b->packedBytes != 0 && (b->last || ContinueDeflateStream(b->packed.data(), &b->packedBytes));
  b->adler = libdeflate_adler32(1, b->raw.data(), b->rawBytes);
}

// How bands are coded: their rows' layout and the effort's settings.
struct BandCoding {
  const Compression& c;
  const Indexing& indexing;
  size_t rowBytes, bpp;
};

// Each thread that codes bands has one compressor for all of them: a compressor is over half a
// megabyte, which Wine's heap takes fresh from the system and gives back at each allocation, and
// memory touched for the first time cost about as much as deflating into it.
void CodeBand(const BandCoding& k, libdeflate_compressor* compressor, Band* b) {
  FilterBand(k.c, k.indexing, k.rowBytes, k.bpp, b);
  DeflateBand(compressor, b);
}

// Worker threads that code the bands handed to them in the order given. Ending it (its
// destructor included) lets each worker finish its band and joins them.
struct BandPool {
  const BandCoding& coding;
  std::mutex lock;
  std::condition_variable handed, coded;
  std::deque<Band*> waiting;
  bool closing = false;
  std::vector<std::thread> workers;
  std::unique_ptr<Compressor> own;  // the calling thread's, when there are no workers

  BandPool(const BandCoding& k, unsigned threads) : coding(k) {
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers.emplace_back([this] { Work(); });
      } catch (...) {
        break;  // fewer threads; with none, bands are coded on the calling thread
      }
    }
  }
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;
  ~BandPool() {
    {
      std::lock_guard<std::mutex> hold(lock);
      closing = true;
      waiting.clear();
    }
    handed.notify_all();
    for (std::thread& t : workers) t.join();
  }

  void Work() {
    Compressor compressor(coding.c.deflateLevel);
    for (;;) {
      Band* b = nullptr;
      {
        std::unique_lock<std::mutex> hold(lock);
        handed.wait(hold, [this] { return closing || !waiting.empty(); });
        if (closing) return;
        b = waiting.front();
        waiting.pop_front();
      }
      CodeBand(coding, compressor.c, b);
      {
        std::lock_guard<std::mutex> hold(lock);
        b->finished = true;
      }
      coded.notify_all();
    }
  }

  void Hand(Band* b) {
    b->finished = false;
    if (workers.empty()) {
      if (own == nullptr) own = std::make_unique<Compressor>(coding.c.deflateLevel);
      CodeBand(coding, own->c, b);
      b->finished = true;
      return;
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      waiting.push_back(b);
    }
    handed.notify_one();
  }

  bool IsCoded(Band* b) {
    std::lock_guard<std::mutex> hold(lock);
    return b->finished;
  }

  void AwaitCoded(Band* b) {
    std::unique_lock<std::mutex> hold(lock);
    coded.wait(hold, [b] { return b->finished; });
  }
};

// Rows gathered in bands of about kBandBytes, coded side by side on up to the effort's threads as
// they come and joined in order into `out`, so that the rows' source runs on while the bands are
// coded. Rows are asked for, and bytes handed on, on the calling thread only.
bool DeflateInBands(const PngLayout& layout, const Compression& c, const Indexing& indexing, unsigned mostThreads,
                    PngRowSource rows, void* rowContext, IdatStream* out) {
  size_t bpp = size_t(layout.channels) * size_t(layout.bitDepth == 16 ? 2 : 1);
  size_t sourceBytes = size_t{layout.width} * bpp;
  size_t rowBytes = indexing.Packs() ? (size_t{layout.width} * indexing.bits + 7) / 8 : sourceBytes;
  // A band holds its rows packed, not as the samples they come in: a band of 1-bit indices would
  // otherwise hold 24 or 32 times its own size.
  std::vector<uint8_t> colours(indexing.Packs() ? sourceBytes : 0);
  size_t stride = rowBytes + 1;
  size_t rowsPerBand = std::min<size_t>(layout.height, std::max<size_t>(1, kBandBytes / stride));
  // No more threads and no more bands than the picture has bands.
  size_t pictureBands = (size_t{layout.height} + rowsPerBand - 1) / rowsPerBand;
  unsigned limit = mostThreads == 0 ? c.mostThreads : std::min(c.mostThreads, mostThreads);
  unsigned threads = std::max(1u, std::min({limit, std::thread::hardware_concurrency(), unsigned(std::min<size_t>(pictureBands, 1u << 16))}));
  // Two bands beyond the workers, so that rows are gathered while every worker codes one: each
  // more is half a megabyte or more touched for the first time, which costs as much as coding it.
  size_t slots = threads == 1 ? 1 : threads + 2;
  std::vector<Band> bands(std::min(slots, pictureBands));
  for (Band& b : bands) {
    b.above.resize(rowBytes);
    b.below.resize(rowBytes);
    b.raw.Allocate(rowsPerBand * stride);
    b.one.resize(stride);
    b.other.resize(stride);
    b.packed.Allocate(libdeflate_deflate_compress_bound(nullptr, rowsPerBand * stride) + kContinuationBytes);
  }
  if (!out->Append(c.zlibHeader, 2)) return false;
  BandCoding coding{c, indexing, rowBytes, bpp};
  BandPool pool(coding, threads == 1 ? 0 : threads);
  std::deque<Band*> inFlight;
  size_t next = 0;
  uLong adler = adler32(0, nullptr, 0);
  auto join = [&](Band* b) {
    inFlight.pop_front();
    if (!b->ok || !out->Append(b->packed.data(), b->packedBytes)) return false;
    adler = adler32_combine(adler, b->adler, z_off_t(b->rawBytes));
    return true;
  };
  const Band* before = nullptr;
  uint32_t y = 0;
  while (y < layout.height || !inFlight.empty()) {
    // Coded bands are joined as soon as they are; a band is waited for only when no slot is free.
    if (!inFlight.empty() && (y == layout.height || inFlight.size() == bands.size() || pool.IsCoded(inFlight.front()))) {
      Band* b = inFlight.front();
      pool.AwaitCoded(b);
      if (!join(b)) return false;
      continue;
    }
    Band& b = bands[next];
    next = (next + 1) % bands.size();
    if (before != nullptr) {
      b.above = before->below;
    } else {
      std::fill(b.above.begin(), b.above.end(), uint8_t{0});
    }
    for (b.rowCount = 0; b.rowCount < rowsPerBand && y < layout.height; ++b.rowCount, ++y) {
      uint8_t* held = b.raw.data() + b.rowCount * stride + 1;
      if (!indexing.Packs()) {
        rows(rowContext, y, held);
        continue;
      }
      rows(rowContext, y, colours.data());
      if (!PackRow(indexing, colours.data(), held)) return false;
    }
    b.last = y == layout.height;
    std::memcpy(b.below.data(), b.raw.data() + (b.rowCount - 1) * stride + 1, rowBytes);
    inFlight.push_back(&b);
    pool.Hand(&b);
    before = &b;
  }
  uint8_t trailer[4];
  PutBe32(trailer, uint32_t(adler));
  return out->Append(trailer, 4);
}

// The image data at the effort. Standard with a goal holds its bytes back, and where they would
// pass the goal writes the smallest image data instead.
bool WriteImageData(const PngLayout& layout, const Indexing& indexing, PngEffort effort, unsigned mostThreads,
                    uint64_t goal, PngRowSource rows, void* rowContext, const Writer& w) {
  auto compression = [&](PngEffort e) { return indexing.Packs() ? CompressionForIndices(e) : CompressionFor(e); };
  size_t stride = size_t{layout.width} * size_t(layout.channels) * size_t(layout.bitDepth / 8) + 1;
  // Packed rows of any width fit a band's counts.
  if (!indexing.Packs() && stride > kOneStreamRowBytes) {
    return WriteImageDataAsOneStream(layout, CompressionFor(effort), rows, rowContext, w);
  }
  IdatStream out{w, {}};
  if (effort == PngEffort::Standard && goal != 0) {
    IdatStream held{w, {}, goal};
    held.buffer.reserve(goal);  // at most the input's own image data, and no copy as it grows
    if (DeflateInBands(layout, compression(effort), indexing, mostThreads, rows, rowContext, &held)) {
      return out.Append(held.buffer.data(), held.buffer.size()) && out.Finish();
    }
    if (!held.over) return false;
    effort = PngEffort::Smallest;
  }
  return DeflateInBands(layout, compression(effort), indexing, mostThreads, rows, rowContext, &out) && out.Finish();
}

bool IsValidLayout(const PngLayout& l) {
  bool palette = l.palette.empty() || (l.bitDepth == 8 && l.channels >= 3 && l.palette.size() % 4 == 0 &&
                                       l.palette.size() <= 4 * 256);
  return l.width > 0 && l.height > 0 && l.width <= kMaxChunkLength && l.height <= kMaxChunkLength &&
         IsValidOutput(l.bitDepth, l.channels) && palette;
}

// The palette's chunks: the colours, and their alphas up to the last one not opaque.
bool WritePalette(const Writer& w, const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> colours, alphas;
  for (size_t i = 0; i < palette.size(); i += 4) {
    colours.insert(colours.end(), palette.begin() + std::ptrdiff_t(i), palette.begin() + std::ptrdiff_t(i + 3));
    alphas.push_back(palette[i + 3]);
  }
  while (!alphas.empty() && alphas.back() == 255) alphas.pop_back();
  return WriteChunk(w, "PLTE", colours.data(), colours.size()) &&
         (alphas.empty() || WriteChunk(w, "tRNS", alphas.data(), alphas.size()));
}

}  // namespace

bool WritePng(const PngLayout& layout, PngRowSource rows, void* rowContext,
              const PngChunks& chunks, PngEffort effort, ByteSink sink, void* sinkContext,
              unsigned mostThreads, uint64_t imageDataGoal) {
  if (!IsValidLayout(layout) || rows == nullptr || sink == nullptr) return false;
  try {
    Writer w{sink, sinkContext};
    if (!sink(sinkContext, kSignature, sizeof kSignature)) return false;
    uint8_t header[13];
    PutBe32(header, layout.width);
    PutBe32(header + 4, layout.height);
    static const uint8_t kColourTypes[] = {0, 4, 2, 6};
    const bool indexed = !layout.palette.empty();
    PaletteLookup lookup;
    Indexing indexing;
    if (indexed) {
      BuildLookup(layout.palette, &lookup);
      indexing = {&lookup, layout.width, layout.channels, PaletteIndexBits(layout.palette.size() / 4)};
    } else if (layout.bitDepth < 8) {
      indexing = {nullptr, layout.width, 1, layout.bitDepth, true};
    }
    header[8] = uint8_t(indexed ? indexing.bits : layout.bitDepth);
    header[9] = indexed ? 3 : kColourTypes[layout.channels - 1];
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
    if (!WriteChunk(w, "IHDR", header, sizeof header)) return false;
    bool before = indexed ? WriteChunks(w, chunks, Place::BeforePalette) && WritePalette(w, layout.palette) &&
                                WriteChunks(w, chunks, Place::AfterPalette)
                          : WriteChunks(w, chunks, Place::BeforeImageData);
    return before && WriteImageData(layout, indexing, effort, mostThreads, imageDataGoal, rows, rowContext, w) &&
           WriteChunks(w, chunks, Place::AfterImageData) && WriteChunk(w, "IEND", nullptr, 0);
  } catch (...) {  // out of memory, or whatever the caller's callbacks threw: no exception escapes
    return false;
  }
}

int PaletteIndexBits(size_t entries) { return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

bool CompletePalette(const PngLayout& layout, PngRowSource rows, void* rowContext, std::vector<uint8_t>* palette) {
  if (layout.bitDepth != 8 || layout.channels < 3 || layout.channels > 4 || palette->size() % 4 != 0 ||
      palette->size() > 4 * 256) {
    return false;
  }
  try {
    PaletteLookup lookup;
    BuildLookup(*palette, &lookup);
    std::vector<uint8_t> row(size_t{layout.width} * size_t(layout.channels));
    for (uint32_t y = 0; y < layout.height; ++y) {
      rows(rowContext, y, row.data());
      uint32_t lastKey = 0;
      for (size_t x = 0; x < layout.width; ++x) {
        const uint8_t* p = row.data() + x * size_t(layout.channels);
        uint32_t key = Key(p[0], p[1], p[2], layout.channels == 4 ? p[3] : 255);
        if ((x > 0 && key == lastKey) || FindIndex(lookup, key) >= 0) {
          lastKey = key;
          continue;
        }
        if (!AddIndex(&lookup, key, int(palette->size() / 4))) return false;
        palette->insert(palette->end(), p, p + 3);
        palette->push_back(layout.channels == 4 ? p[3] : 255);
        lastKey = key;
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int PngLowGreyDepth(const uint8_t* file, size_t size) {
  Header h;
  uint32_t width = 0, height = 0;
  bool transparency = false;
  auto seeTransparency = [&](const RawChunk& c) { transparency = transparency || c.type == "tRNS"; };
  if (!WalkChunks(file, size, &h, &width, &height, seeTransparency) || h.colourType != 0 || h.bitDepth >= 8) return 0;
  return transparency ? 0 : h.bitDepth;
}

bool AreGreyLevels(uint32_t width, uint32_t height, PngRowSource rows, void* rowContext, int bits) {
  if (bits != 1 && bits != 2 && bits != 4) return false;
  try {
    std::vector<uint8_t> row(width), packed((size_t{width} * bits + 7) / 8);
    for (uint32_t y = 0; y < height; ++y) {
      rows(rowContext, y, row.data());
      if (!PackGreyLevels(row.data(), width, bits, packed.data())) return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ReadPngPalette(const uint8_t* file, size_t size, std::vector<uint8_t>* palette) {
  palette->clear();
  Header h;
  uint32_t width = 0, height = 0;
  RawChunk colours{}, alphas{};
  bool anyColours = false;
  auto seePalette = [&](const RawChunk& c) {
    if (c.type == "PLTE") colours = c, anyColours = true;
    if (c.type == "tRNS") alphas = c;
  };
  if (!WalkChunks(file, size, &h, &width, &height, seePalette) || h.colourType != 3) return false;
  if (!anyColours || colours.length % 3 != 0 || colours.length == 0 || colours.length > 3 * 256) return false;
  for (uint32_t i = 0; i < colours.length / 3; ++i) {
    palette->insert(palette->end(), colours.data + 3 * i, colours.data + 3 * i + 3);
    palette->push_back(i < alphas.length ? alphas.data[i] : 255);
  }
  return true;
}
