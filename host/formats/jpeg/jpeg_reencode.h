// A JPEG framed by encoding it whole again, its decoding and its encoding side by side: the
// decoder writes its rows on a thread of its own while the encoder takes each row once it is
// decoded and the recorded frame is painted into it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/jpeg/jpeg_encoder.h"
#include "host/formats/jpeg/jpeg_painted.h"
#include "host/image/decode_status.h"
#include "host/image/limits.h"

// The file decoded as DecodeJpeg decodes it, `paint` (of its size, in its stored grid) painted
// as PaintSpan paints, and encoded with `encoding`, whose size and components must be the
// decoded picture's: colour, or grey with a grey frame (Unsupported otherwise, before any
// encoding). A failure of the decoding is its status, with *detail, one of the encoding
// OutOfMemory; *warnings counts the library's warnings of corrupt data read on through. With
// `threads` 1 (or no thread to be had) the picture is decoded whole first, on this thread.
DecodeStatus ReencodeJpeg(const uint8_t* file, size_t size, const ImageLimits& limits, const PaintedPicture& paint,
                        const JpegEncoding& encoding, unsigned threads, std::vector<uint8_t>* out, std::string* detail,
                        long* warnings);
