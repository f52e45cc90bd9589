// The colour space a BMP's version 4 or 5 header states beyond the usual sRGB, read from the
// file's bytes for what framing carries. Portable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// An ICC profile embedded in the file (its bytes), one linked by a file name, or calibrated RGB
// (endpoints and gamma in the header).
enum class BmpColourSpace { Usual, EmbeddedProfile, LinkedProfile, Calibrated };
BmpColourSpace ReadBmpColourSpace(const uint8_t* file, size_t size, std::vector<uint8_t>* profile);
