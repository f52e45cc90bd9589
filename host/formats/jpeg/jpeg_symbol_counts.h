// How often each Huffman symbol of a JPEG's blocks occurs, counted row by row in the order the
// blocks are coded, for the optimal tables of an output written in one pass.
#pragma once
#include <cstdint>
#include <vector>

#include "host/formats/jpeg/jpeg_component_plan.h"

// The order of the entropy-coded blocks, whose DC each block's is coded against: one component
// block by block, or MCU by MCU with each component's blocks of it row by row. A restart
// marker every `restart` MCUs starts the DC again from 0.
struct ScanShape {
  bool single;
  JDIMENSION across, down;  // MCUs
  unsigned restart;         // 0: none
};

// How often each Huffman symbol occurs, by component: the library's own first pass counts them
// as well, but walks every coefficient with a branch each, and takes as long as the output.
struct SymbolCounts {
  long dc[MAX_COMPONENTS][257];
  long ac[MAX_COMPONENTS][257];
};

// The scan shape of the output: the input's components, a restart marker every `restart` MCUs.
ScanShape ScanShapeOf(const jpeg_decompress_struct& src, const std::vector<CoefficientComponent>& components,
                      unsigned restart);

// The symbols of iMCU row `row` of every component, added to `counts`.
void CountRowSymbols(const ScanShape& scan, const std::vector<CoefficientComponent>& components, JDIMENSION row,
                     SymbolCounts* counts);

// The counts by Huffman table, as the output's components use them, with the blocks past the
// picture's edge of an interleaved scan.
void CountsByTable(const ScanShape& scan, const std::vector<CoefficientComponent>& components,
                   const std::vector<SymbolCounts>& counts, const jpeg_compress_struct& dst,
                   long dc[NUM_HUFF_TBLS][257], long ac[NUM_HUFF_TBLS][257]);
