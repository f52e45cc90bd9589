// A JPEG's coefficients written again through the interface behind lossless transforms
// (jpeg_write_coefficients), with the input's own segments, restart interval and progression.
// Every library call is in a function that holds nothing a longjmp would skip.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/formats/jpeg/jpeg_coefficient_reading.h"
#include "host/formats/jpeg/jpeg_symbol_counts.h"

// Whether each segment is a whole APPn or COM segment, as the writing takes them.
bool WholeSegments(const std::vector<std::vector<uint8_t>>& segments);
// The output begun into `out`, about `likely` bytes, with the input's critical parameters.
bool StartWriting(CoefficientTranscoding* t, size_t likely, std::vector<uint8_t>* out);
// A sequential file's Huffman tables come from `counts`, the symbols of every block; a progressive
// file's are the library's.
bool WriteCoefficients(CoefficientTranscoding* t, const std::vector<std::vector<uint8_t>>& segments,
                       const ScanShape& scan, const std::vector<SymbolCounts>& counts);
