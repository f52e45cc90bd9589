// Metadata from one container into the other: what a PNG's chunks hold (ICC profile, EXIF, XMP,
// the comment) as the JPEG segments that hold the same, and back; what has no place there is
// named. Resolution and the time of the last change are left to the caller.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/png/png_codec.h"

void PngChunksToJpegSegments(const PngChunks& chunks,
                             std::vector<std::vector<uint8_t>>* segments, std::vector<std::string>* lost);

// An ICC profile as a PNG's iCCP chunk; a chunk without a type when it cannot be compressed.
PngChunk IccProfileChunk(const std::vector<uint8_t>& profile);

// The profile an iCCP chunk holds, or that a JPEG's ICC segments hold together; false, and
// `profile` untouched by the chunk's, when it is not whole (a piece missing, the data not
// inflating) or the chunk is another.
bool IccProfileOfChunk(const PngChunkView& iccp, std::vector<uint8_t>* profile);
bool IccProfileOfSegments(const std::vector<std::vector<uint8_t>>& segments, std::vector<uint8_t>* profile);

// An XMP packet as a PNG's iTXt chunk, and the packet an iTXt chunk or a JPEG's APP1 segment
// holds; false, and `packet` untouched, for another chunk or segment.
PngChunk XmpChunk(const std::vector<uint8_t>& packet);
bool XmpPacketOfChunk(const PngChunkView& chunk, std::vector<uint8_t>* packet);
bool XmpPacketOfSegment(const std::vector<uint8_t>& segment, std::vector<uint8_t>* packet);

void JpegSegmentsToPngChunks(const std::vector<std::vector<uint8_t>>& segments,
                             PngChunks* chunks, std::vector<std::string>* lost);
