// The names under which a PNG chunk or a JPEG segment is reported when an output cannot carry
// it, as the messages know them. Portable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/png/png_chunks.h"

// The name of a PNG chunk's content ("ICC profile", "EXIF", "XMP", "text", ...), or its type.
std::string PngChunkName(const std::string& type, const std::vector<uint8_t>& data);
std::string PngChunkName(const PngChunkView& chunk);

// The name of a JPEG segment's content (marker, length, data); empty for the JFIF and Adobe
// segments, which say how the pixels are coded rather than what the picture is.
std::string JpegSegmentName(const std::vector<uint8_t>& segment);

// Adds name to names unless it is empty or there already.
void AddName(std::vector<std::string>* names, const std::string& name);
