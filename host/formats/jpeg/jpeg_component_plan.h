// How each component's blocks lie over the picture when a JPEG is framed in its coefficients, and
// which of them the frame touches.
#pragma once
#include <cstdint>
#include <vector>

#include "host/formats/jpeg/jpeg_library.h"
#include "host/formats/jpeg/jpeg_painted.h"

// How one component's samples lie over the picture's pixels.
struct CoefficientComponent {
  int index;   // 0 luma (or grey), 1 Cb, 2 Cr
  int fx, fy;  // pixels a sample, across and down
  int h, v;    // its sampling factors: blocks an MCU column, block rows an iMCU row
  JDIMENSION widthInBlocks, heightInBlocks;
  const JQUANT_TBL* table;
  std::vector<uint8_t> touched;  // by block, row by row
  std::vector<JBLOCKROW> rows;   // the library's block rows, held in memory
  // The library's array, padded to whole MCUs: every row of it, to clear before it is decoded.
  JDIMENSION paddedWidth, paddedHeight;
  std::vector<JBLOCKROW> paddedRows;
};

// The components as painting sees them; false when the coding allows no repainting here.
bool PlanComponents(const jpeg_decompress_struct& src, const PaintedPicture& paint,
                    std::vector<CoefficientComponent>* components);

// Marks the blocks of each component that a painted pixel falls in.
void MarkTouched(const PaintedPicture& paint, std::vector<CoefficientComponent>* components);
