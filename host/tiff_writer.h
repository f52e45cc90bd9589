// A TIFF writer of the host's own: pages uncompressed or deflated, rows straight from the image
// so that no second copy of the picture is held; 8 or 16 bits, grey or RGB, with unassociated alpha;
// the resolution; and tags carried over as they are (an ICC profile, texts, the orientation).
#pragma once
#include <cstdint>
#include <vector>

#include "host/file_facts.h"
#include "host/png_codec.h"

struct TiffPageLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 3;        // 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
  int bitsPerSample = 8;   // 8 or 16
  double dpiX = 0, dpiY = 0;  // none written when not positive
  bool deflate = false;       // strips differenced and compressed with Deflate, else as they are
  std::vector<TiffTag> tags;  // beside the layout's own; tags the writer sets itself are not taken
};

// Fills `samples` with row `row` (0 is the top) of page `page`: width x channels samples, red
// first, 16-bit ones least significant byte first.
using TiffRowSource = void (*)(void* context, uint32_t page, uint32_t row, uint8_t* samples);

// False when a page cannot be written (a side of 0, more than 4 GiB of file in all) or the sink
// refuses bytes.
bool WriteTiff(const std::vector<TiffPageLayout>& pages, TiffRowSource rows, void* rowContext,
               ByteSink sink, void* sinkContext);
