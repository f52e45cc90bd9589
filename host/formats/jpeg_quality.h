// The quality JPEG quantisation tables stand for, on the IJG scale, for JPEG files and JPEG pages
// of a TIFF alike; and the tables themselves, read from a stream's DQT segments. Portable.
#pragma once
#include <cstddef>
#include <cstdint>

// Zigzag position k's index in natural (row by row) order.
extern const int kJpegZigzag[64];

// Entry `naturalIndex` of the IJG encoder's luminance or chrominance table for `quality` (1..100):
// the standard's example table scaled, limited to baseline's 1..255.
int IjgQuantisationEntry(bool chroma, int naturalIndex, int quality);

// Tables 0..3 in natural order, each where present. Estimated as ImageMagick estimates it: the
// first quality from 1 up whose luminance (and, with a second table, chrominance) tables are not
// both coarser in sum and in a few sample entries; 0 where there is no estimate (no table 0, or
// coarse tables of no known encoder).
int EstimateIjgQuality(const uint16_t tables[4][64], const bool present[4]);

// The tables of every DQT segment before the stream's first scan (a TIFF page's JPEGTables holds
// them alone), into natural order; false where a segment is cut short.
bool ReadQuantisationTables(const uint8_t* stream, size_t size, uint16_t tables[4][64], bool present[4]);
