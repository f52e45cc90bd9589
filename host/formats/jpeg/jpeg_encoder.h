// JPEG encoding through libjpeg-turbo: Huffman tables optimised, either the IJG tables at a
// quality or a JPEG input's own tables and sampling factors, progressive when asked, the JFIF
// density and the application segments given.
#pragma once
#include <cstdint>
#include <vector>

#include "host/formats/jpeg/jpeg_info.h"
#include "host/image/decode_status.h"

// The library's largest width or height.
const uint32_t kJpegMostDimension = 65500;

struct JpegEncoding {
  uint32_t width = 0;   // 1..kJpegMostDimension
  uint32_t height = 0;
  int components = 3;      // 1 grey, 3 colour (written as YCbCr)
  bool blueFirst = false;  // colour rows come as B, G, R rather than R, G, B
  int quality = 92;        // 1..100, the IJG scale; unused when tablesOf is given
  // None444, Half422, Quarter420, Half440 or Quarter411; a grey image has none.
  ChromaSubsampling subsampling = ChromaSubsampling::Quarter420;
  // A JPEG input of as many components whose quantisation tables are written instead of the
  // quality's, and one whose sampling factors are written instead of the subsampling's.
  const JpegInfo* tablesOf = nullptr;
  const JpegInfo* samplingOf = nullptr;
  bool progressive = false;
  unsigned restartInterval = 0;  // MCUs between restart markers; 0 none
  // The JFIF segment: unit 0 an aspect ratio, 1 dots an inch, 2 dots a centimetre. Left out
  // where the segments below come from a JPEG input, which had its own or none.
  bool jfif = true;
  int densityUnit = 0;
  uint16_t densityX = 1;
  uint16_t densityY = 1;
  // Whole APPn and COM segments, written right after the JFIF segment, in order.
  std::vector<std::vector<uint8_t>> segments;
};

// One row of 8-bit samples in the encoding's order: a pointer to the caller's own row, or to
// `scratch` (width x components bytes) filled with it. Rows are asked for once each, top down.
using JpegRowSource = const uint8_t* (*)(void* context, uint32_t row, uint8_t* scratch);

// The whole file into *out. OutOfMemory when memory ran out, Damaged when the library refused
// the encoding (sizes or tables out of its ranges).
DecodeStatus WriteJpeg(const JpegEncoding& encoding, JpegRowSource rows, void* rowContext, std::vector<uint8_t>* out);
