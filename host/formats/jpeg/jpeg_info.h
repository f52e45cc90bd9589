// What a JPEG holds beside its pixels, as libjpeg-turbo reads it up to the first scan: the
// frame, the quantisation tables and the quality they stand for, the JFIF density, and the
// application and comment segments; what an encoder's output must take over from its input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/jpeg_quality.h"
#include "host/image/decode_status.h"

enum class ChromaSubsampling { None444, Half422, Quarter420, Half440, Quarter411, Other };

struct JpegInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;  // 1 grey, 3 colour, 4 CMYK or YCCK
  bool cmyk = false;   // CMYK or YCCK
  bool adobe = false;  // an Adobe segment states the colour transform
  bool progressive = false;
  bool arithmetic = false;
  unsigned restartInterval = 0;  // MCUs between restart markers in the first scan; 0 none
  // Estimated from the quantisation tables as ImageMagick does; 0 where it has no estimate (no
  // tables, or coarse ones of no known encoder), where ImageMagick reports its default of 92.
  int quality = 0;
  ChromaSubsampling subsampling = ChromaSubsampling::Other;
  int h[4] = {};  // each component's sampling factors
  int v[4] = {};
  int table[4] = {};  // each component's quantisation table
  bool tablePresent[4] = {};
  uint16_t tables[4][64] = {};  // natural (row by row) order
  // The JFIF segment's density: unit 0 an aspect ratio only, 1 dots an inch, 2 dots a
  // centimetre; -1 when there is no JFIF segment.
  int densityUnit = -1;
  uint16_t densityX = 0;
  uint16_t densityY = 0;
  // Whole segments (marker, length, data) of APP0..APP15 and COM before the first scan, in file order.
  std::vector<std::vector<uint8_t>> segments;
  // Those after the first scan, which no reader takes; and where the first image ends.
  std::vector<std::vector<uint8_t>> lateSegments;
  size_t imageEnd = 0;
};


// Reads the markers up to the first scan as the decoder reads them: stray bytes between
// segments are skipped with a warning, as libjpeg skips them. The segments come from the host's
// own walk, in time linear in their number (libjpeg's list of saved markers is walked on every
// one it adds), the frame and tables from libjpeg. Not Ok when libjpeg gives up on the header;
// *detail then names what it does not decode.
DecodeStatus ReadJpegInfo(const uint8_t* file, size_t size, JpegInfo* info, std::string* detail = nullptr);
