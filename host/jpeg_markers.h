// JPEG files without Windows: what an encoder's output must take over from its input (the
// application segments, the quality, the chroma subsampling), read from the input's markers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum class ChromaSubsampling { None444, Half422, Quarter420, Half440, Quarter411, Other };

struct JpegInfo {
  // Estimated from the quantisation tables as ImageMagick does; 0 where it has no estimate (no
  // tables, or coarse ones of no known encoder), where ImageMagick reports its default of 92.
  int quality = 0;
  int components = 0;  // 1 grey, 3 colour, 4 CMYK or YCCK
  bool adobeInverted = false;  // an Adobe segment marks inverted CMYK
  ChromaSubsampling subsampling = ChromaSubsampling::Other;
  // Whole segments (marker, length, data) of APP0..APP15 and COM, in file order.
  std::vector<std::vector<uint8_t>> segments;
};

// Zigzag position k's index in natural (row by row) order.
extern const int kJpegZigzag[64];

// Entry `naturalIndex` of the IJG encoder's luminance or chrominance table for `quality` (1..100):
// the standard's example table scaled, limited to baseline's 1..255.
int IjgQuantisationEntry(bool chroma, int naturalIndex, int quality);

// False when the bytes are not a well-formed JPEG up to its first scan.
bool ReadJpegInfo(const uint8_t* file, size_t size, JpegInfo* info);

// The encoded JPEG with its own APPn and COM segments replaced by the given ones, placed right
// after the start-of-image marker (the fill bytes before a removed marker go with it). False when
// `encoded` is not a well-formed JPEG or a given segment is not one whole APPn or COM segment.
bool ReplaceJpegSegments(const std::vector<uint8_t>& encoded,
                         const std::vector<std::vector<uint8_t>>& segments,
                         std::vector<uint8_t>* out);
