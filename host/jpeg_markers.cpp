// JPEG marker walking up to the first scan: application segments, frame header, quantisation
// tables; no Windows headers, so that the native tests and fuzzers run it.
#include "host/jpeg_markers.h"

#include <new>

namespace {

const uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kCom = 0xFE, kApp0 = 0xE0,
              kApp14 = 0xEE, kApp15 = 0xEF, kTem = 0x01;

bool IsApplicationOrComment(uint8_t m) { return (m >= kApp0 && m <= kApp15) || m == kCom; }
// Markers that stand alone, with no length after them.
bool IsStandalone(uint8_t m) { return m == kTem || (m >= 0xD0 && m <= 0xD7); }
// SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameHeader(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// One marker segment: `fill` where its fill bytes begin, `start` at the 0xFF just before its
// marker, `end` just past its data.
struct Segment {
  uint8_t marker;
  size_t fill;
  size_t start;
  size_t end;
};

// Finds the next marker from `pos`: bytes that are not 0xFF are skipped as a decoder skips them,
// then fill bytes. False at the end of the data or where a segment's length leaves it.
bool NextSegment(const uint8_t* file, size_t size, size_t pos, Segment* s) {
  while (pos < size && file[pos] != 0xFF) ++pos;
  s->fill = pos;
  while (pos + 1 < size && file[pos + 1] == 0xFF) ++pos;
  if (pos + 1 >= size) return false;
  uint8_t marker = file[pos + 1];
  if (marker == 0x00) return false;  // a stuffed zero belongs in scan data only
  s->marker = marker;
  s->start = pos;
  if (IsStandalone(marker) || marker == kSoi || marker == kEoi) {
    s->end = pos + 2;
    return true;
  }
  if (size - pos < 4) return false;
  size_t length = size_t(file[pos + 2]) << 8 | file[pos + 3];
  if (length < 2 || size - pos - 2 < length) return false;
  s->end = pos + 2 + length;
  return true;
}

struct Frame {
  bool seen = false;
  int components = 0;
  int h[4] = {};
  int v[4] = {};
};

bool ReadFrameHeader(const uint8_t* d, size_t length, Frame* f) {
  if (f->seen || length < 6) return false;
  int count = d[5];
  if (count == 0 || length != size_t(6 + 3 * count)) return false;
  f->seen = true;
  f->components = count;
  for (int i = 0; i < count && i < 4; ++i) {
    f->h[i] = d[7 + 3 * i] >> 4;
    f->v[i] = d[7 + 3 * i] & 15;
  }
  return true;
}

struct Tables {
  bool present[4] = {};
  int values[4][64] = {};  // natural (row by row) order
};

}  // namespace

const int kJpegZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

bool ReadQuantisationTables(const uint8_t* d, size_t length, Tables* t) {
  size_t pos = 0;
  while (pos < length) {
    int precision = d[pos] >> 4, id = d[pos] & 15;
    if (precision > 1 || id > 3) return false;
    size_t bytes = precision ? 128 : 64;
    if (length - pos - 1 < bytes) return false;
    const uint8_t* q = d + pos + 1;
    for (int k = 0; k < 64; ++k) t->values[id][kJpegZigzag[k]] = precision ? q[2 * k] << 8 | q[2 * k + 1] : q[k];
    t->present[id] = true;
    pos += 1 + bytes;
  }
  return true;
}

// The example tables of the JPEG standard, which the IJG encoder scales for its quality setting.
const int kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                         24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

int ScaledEntry(int base, int quality) {
  int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  int v = (base * scale + 50) / 100;
  return v < 1 ? 1 : v > 255 ? 255 : v;
}

}  // namespace

int IjgQuantisationEntry(bool chroma, int naturalIndex, int quality) {
  return ScaledEntry(chroma ? kChroma[naturalIndex] : kLuma[naturalIndex], quality);
}

namespace {

// Two figures per quality: the sum of every entry and a few sample entries, compared as
// ImageMagick compares them: walking from quality 1 up, the first quality whose tables are not
// both coarser in sum and samples decides. At 51 and above it is taken; below, only when the
// file's tables are no coarser than it in either figure, otherwise there is no estimate.
int EstimateQuality(const Tables& t) {
  if (!t.present[0]) return 0;
  bool two = t.present[1];
  long sum = 0;
  for (int id = 0; id < 4; ++id) {
    if (!t.present[id]) continue;
    for (int k = 0; k < 64; ++k) sum += t.values[id][k];
  }
  long hash = t.values[0][2] + t.values[0][53];
  if (two) hash += t.values[1][0] + t.values[1][63];
  for (int quality = 1; quality <= 100; ++quality) {
    long refSum = 0;
    for (int k = 0; k < 64; ++k) refSum += ScaledEntry(kLuma[k], quality);
    long refHash = ScaledEntry(kLuma[2], quality) + ScaledEntry(kLuma[53], quality);
    if (two) {
      for (int k = 0; k < 64; ++k) refSum += ScaledEntry(kChroma[k], quality);
      refHash += ScaledEntry(kChroma[0], quality) + ScaledEntry(kChroma[63], quality);
    }
    if (hash < refHash && sum < refSum) continue;
    if ((hash <= refHash && sum <= refSum) || quality > 50) return quality;
    return 0;
  }
  return 0;
}

ChromaSubsampling SubsamplingOf(const Frame& f) {
  if (f.components == 1) return ChromaSubsampling::None444;
  if (f.components != 3 && f.components != 4) return ChromaSubsampling::Other;
  if (f.h[1] != f.h[2] || f.v[1] != f.v[2] || f.h[1] == 0 || f.v[1] == 0) return ChromaSubsampling::Other;
  if (f.components == 4 && (f.h[3] != f.h[0] || f.v[3] != f.v[0])) return ChromaSubsampling::Other;
  if (f.h[0] % f.h[1] != 0 || f.v[0] % f.v[1] != 0) return ChromaSubsampling::Other;
  int across = f.h[0] / f.h[1], down = f.v[0] / f.v[1];
  if (across == 1 && down == 1) return ChromaSubsampling::None444;
  if (across == 2 && down == 1) return ChromaSubsampling::Half422;
  if (across == 2 && down == 2) return ChromaSubsampling::Quarter420;
  if (across == 1 && down == 2) return ChromaSubsampling::Half440;
  if (across == 4 && down == 1) return ChromaSubsampling::Quarter411;
  return ChromaSubsampling::Other;
}

bool IsAdobeSegment(const uint8_t* d, size_t length) {
  return length >= 12 && d[0] == 'A' && d[1] == 'd' && d[2] == 'o' && d[3] == 'b' && d[4] == 'e';
}

// Every segment from the start-of-image marker to the first scan's header, handed to `visit`
// (which may refuse); false when the file is not well-formed that far.
template <typename Visit>
bool WalkToFirstScan(const uint8_t* file, size_t size, Visit visit) {
  if (file == nullptr || size < 2 || file[0] != 0xFF || file[1] != kSoi) return false;
  size_t pos = 2;
  Segment s;
  while (NextSegment(file, size, pos, &s)) {
    if (s.marker == kSoi || s.marker == kEoi) return false;
    if (!visit(s)) return false;
    if (s.marker == kSos) return true;
    pos = s.end;
  }
  return false;
}

// The markers up to the first scan read into *info, each application or comment segment also
// listed in *applicationSegments; false when the file is not well-formed that far.
bool ReadMarkers(const uint8_t* file, size_t size, JpegInfo* info, std::vector<Segment>* applicationSegments) {
  Frame frame;
  Tables tables;
  bool adobe = false;
  bool ok = WalkToFirstScan(file, size, [&](const Segment& s) {
    const uint8_t* d = file + s.start + 4;
    size_t length = s.end - s.start - 4;  // only read for segments that have a length
    if (IsApplicationOrComment(s.marker)) {
      info->segments.emplace_back(file + s.start, file + s.end);
      applicationSegments->push_back(s);
      if (s.marker == kApp14 && IsAdobeSegment(d, length)) adobe = true;
      return true;
    }
    if (IsFrameHeader(s.marker)) return ReadFrameHeader(d, length, &frame);
    if (s.marker == kDqt) return ReadQuantisationTables(d, length, &tables);
    if (s.marker == kSos) return frame.seen;
    return true;
  });
  if (!ok) return false;
  info->components = frame.components;
  info->subsampling = SubsamplingOf(frame);
  // Adobe's encoders store CMYK (and YCCK) inverted and mark it with their segment.
  info->adobeInverted = adobe && frame.components == 4;
  info->quality = EstimateQuality(tables);
  return true;
}

// A whole APPn or COM segment: marker, a length that covers exactly the rest.
bool IsWholeApplicationSegment(const std::vector<uint8_t>& s) {
  return s.size() >= 4 && s.size() <= 0xFFFF + 2 && s[0] == 0xFF && IsApplicationOrComment(s[1]) &&
         (size_t(s[2]) << 8 | s[3]) == s.size() - 2;
}

}  // namespace

bool ReadJpegInfo(const uint8_t* file, size_t size, JpegInfo* info) {
  *info = JpegInfo{};
  try {
    std::vector<Segment> applicationSegments;
    if (ReadMarkers(file, size, info, &applicationSegments)) return true;
  } catch (const std::bad_alloc&) {
  }
  *info = JpegInfo{};
  return false;
}

bool ReplaceJpegSegments(const std::vector<uint8_t>& encoded,
                         const std::vector<std::vector<uint8_t>>& segments,
                         std::vector<uint8_t>* out) {
  out->clear();
  try {
    for (const std::vector<uint8_t>& segment : segments) {
      if (!IsWholeApplicationSegment(segment)) return false;
    }
    JpegInfo info;
    std::vector<Segment> removed;
    if (!ReadMarkers(encoded.data(), encoded.size(), &info, &removed)) return false;
    out->reserve(encoded.size());
    out->insert(out->end(), encoded.begin(), encoded.begin() + 2);
    for (const std::vector<uint8_t>& segment : segments) out->insert(out->end(), segment.begin(), segment.end());
    // A removed segment takes its fill bytes with it: left alone, they could run into what follows.
    size_t pos = 2;
    for (const Segment& s : removed) {
      out->insert(out->end(), encoded.begin() + pos, encoded.begin() + s.fill);
      pos = s.end;
    }
    out->insert(out->end(), encoded.begin() + pos, encoded.end());
    return true;
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
}
