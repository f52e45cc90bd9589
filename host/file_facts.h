// What an input file holds beside its pixels, read from its own bytes where the decoder does not
// tell: a BMP's colour space, and the names under which a PNG chunk or a JPEG segment is
// reported when an output cannot carry it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Whether the bytes are a whole ICC profile as readers take one: the size its header states,
// the signature 'acsp', and a tag table inside it.
bool IsIccProfile(const uint8_t* profile, size_t size);

// The colour space a BMP's version 4 or 5 header states beyond the usual sRGB: an ICC profile
// embedded in the file (its bytes), one linked by a file name, or calibrated RGB (endpoints and
// gamma in the header).
enum class BmpColourSpace { Usual, EmbeddedProfile, LinkedProfile, Calibrated };
BmpColourSpace ReadBmpColourSpace(const uint8_t* file, size_t size, std::vector<uint8_t>* profile);

// The name of a PNG chunk's content ("ICC profile", "EXIF", "XMP", "text", ...), or its type.
std::string PngChunkName(const std::string& type, const std::vector<uint8_t>& data);

// The name of a JPEG segment's content (marker, length, data); empty for the JFIF and Adobe
// segments, which say how the pixels are coded rather than what the picture is.
std::string JpegSegmentName(const std::vector<uint8_t>& segment);

// Adds name to names unless it is empty or there already.
void AddName(std::vector<std::string>* names, const std::string& name);
