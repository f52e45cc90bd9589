// The pixels a filter paints, recorded rather than painted: for each row the runs of one colour
// that stay painted (a later run over an earlier one wins, as in the image).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct PaintedRun {
  int32_t from;       // first column
  int32_t to;         // last column
  uint8_t bgr[3];     // blue, green, red
};

struct PaintedPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<std::vector<PaintedRun>> rows;  // by row, sorted, none overlapping
  bool grey = true;                           // every colour painted is grey
  int64_t painted = 0;                        // pixels of runs inside the picture, as written
};

// Sizes the picture's rows; throws std::bad_alloc as a vector does.
void BeginPainting(PaintedPicture* picture, int32_t width, int32_t height);

// Records a run of 3-byte pixels (blue, green, red), clipped to the picture, as PaintSpan paints
// it; false when it falls outside. Throws std::bad_alloc.
bool RecordRun(PaintedPicture* picture, int32_t row, int32_t firstColumn, int32_t lastColumn, const uint8_t* pixels);
