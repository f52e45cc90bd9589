// A baseline JPEG encoder of the host's own, so that the quality and chroma subsampling asked for
// are the ones written on every system: rows in, bytes out, a few rows of blocks held at a time.
#pragma once
#include <cstdint>

#include "host/jpeg_markers.h"
#include "host/png_codec.h"

struct JpegEncoding {
  uint32_t width = 0;   // 1..65535
  uint32_t height = 0;  // 1..65535
  int components = 3;   // 1 grey, 3 colour (written as YCbCr)
  int quality = 92;     // 1..100, the IJG scale
  // None444, Half422, Quarter420 or Half440; a grey image takes None444 whatever is asked.
  ChromaSubsampling subsampling = ChromaSubsampling::Quarter420;
  // Written in the JFIF segment; 0 and 0 write an aspect ratio of 1:1 with no unit.
  uint16_t dpiX = 0;
  uint16_t dpiY = 0;
};

// Fills one row of 8-bit samples: R, G, B or grey. Rows are asked for once each, top to bottom.
using JpegRowSource = void (*)(void* context, uint32_t row, uint8_t* pixels);

// Writes a whole JFIF file with the standard Huffman tables: SOI, APP0, DQT, SOF0, DHT, SOS, the
// entropy-coded data, EOI. False when the sink refused, memory ran out, or the encoding is out of
// the ranges above.
bool WriteJpeg(const JpegEncoding& encoding, JpegRowSource rows, void* rowContext, ByteSink sink,
               void* sinkContext);
