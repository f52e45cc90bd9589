// A JPEG framed in its coefficients, with no generation loss: only the blocks the frame's pixels
// touch are decoded, painted per component at its own sampling, transformed forward again and
// quantised with the file's own tables; every other block's coefficients are copied as they are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/formats/jpeg/jpeg_painted.h"
#include "host/image/decode_status.h"
#include "host/image/limits.h"

struct CoefficientFraming {
  uint64_t blocks = 0;     // of every component
  uint64_t reencoded = 0;  // the blocks the frame touches that were encoded again, changed
  long warnings = 0;       // the library's warnings of corrupt data, read on as it could
};

// The file framed with `paint` (of the file's size), written with `segments` (whole APPn and COM
// segments, the input's own) after the start of image, progressive when the input is, a restart
// marker as often as in the input, Huffman tables optimised. Unsupported when the file's coding does not allow it
// (neither YCbCr nor grey, sampling factors of no whole ratio, a colour painted into grey, a zero quantisation step, a
// block that finds no rest): the caller re-encodes. The blocks are worked on by up to `threads`
// threads (0: DefaultThreads()), one a band of iMCU rows at most, beside the decoding where the file is
// sequential.
DecodeStatus FrameJpegCoefficients(const uint8_t* file, size_t size, const ImageLimits& limits,
                                   const PaintedPicture& paint, const std::vector<std::vector<uint8_t>>& segments,
                                   unsigned threads, std::vector<uint8_t>* out, CoefficientFraming* framing);
