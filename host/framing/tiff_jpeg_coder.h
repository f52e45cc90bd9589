// A JPEG page of a TIFF coded with its own quantisation tables, which libtiff's codec cannot take
// (it takes a quality only): each strip or tile as a whole JPEG stream through the host's JPEG
// encoder, for the TIFF writer to store as it is. Portable.
#pragma once
#include <cstdint>
#include <vector>

#include "host/formats/tiff/tiff_writer.h"

// A TiffJpegCoder: the block's rows with its tables and sampling; throws std::bad_alloc when
// memory runs out.
bool CodeTiffJpegBlock(const TiffJpegBlock& block, std::vector<uint8_t>* out);
