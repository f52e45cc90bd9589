// The quality a JPEG-compressed TIFF page was written at, estimated from its quantisation tables,
// so that a page coded again with JPEG is coded as finely as it was.
#pragma once
#include <cstddef>
#include <cstdint>

// From a JPEG stream (the page's JPEGTables, or a strip) holding the luminance table: the IJG
// quality (1..100) whose scaled standard table is nearest on average; 0 when there is no table.
int EstimateJpegQuality(const uint8_t* stream, size_t size);
