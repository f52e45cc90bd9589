// A BMP writer of the host's own: rows straight from the image, bottom row first as the format
// keeps them, so that no second copy of the picture is held; 24-bit, or 32-bit with alpha; the
// resolution; an ICC profile embedded after the pixels.
#pragma once
#include <cstdint>
#include <vector>

#include "host/image/byte_sink.h"

struct BmpLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  bool alpha = false;        // 32-bit B, G, R, A rows; otherwise 24-bit B, G, R
  double dpiX = 0, dpiY = 0;  // none written when not positive
  std::vector<uint8_t> profile;  // an ICC profile to embed, or none
};

// Fills `row` (0 is the top) with width pixels of 3 or 4 bytes, blue first.
using BmpRowSource = void (*)(void* context, uint32_t row, uint8_t* pixels);

// False when the picture cannot be a BMP (a side of 0 or over 2^31 - 1, more than 4 GiB of
// file) or the sink refuses bytes.
bool WriteBmp(const BmpLayout& layout, BmpRowSource rows, void* rowContext, ByteSink sink, void* sinkContext);
