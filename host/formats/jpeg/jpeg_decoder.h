// A JPEG decoded by libjpeg-turbo straight into the one HostImage buffer: grey as Grey8, colour
// as Bgr8, CMYK and YCCK converted to RGB as ImageMagick converts them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/formats/jpeg/jpeg_info.h"
#include "host/image/decode_status.h"
#include "host/image/host_image.h"
#include "host/image/limits.h"

// The layout a JPEG of this header decodes into; false for components of no colour space that
// converts to grey or RGB.
bool JpegLayoutOf(const JpegInfo& info, SampleLayout* layout);

// The most decoded bytes one byte of the file can code, for CheckClaim.
uint64_t JpegMostBytesPerByte(const JpegInfo& info, SampleLayout layout);

// Decodes the whole picture. The header's claim is held to the file's size and to
// limits.maxPixelBytes before any pixel memory is taken; the library's own buffers (a progressive
// file's coefficients) are held to the limit too. Corrupt data that the library can read on
// through is read, as ImageMagick reads it. *detail names what Unsupported does not decode.
// *warnings, when given, counts the library's warnings of corrupt data it read on through.
DecodeStatus DecodeJpeg(const uint8_t* file, size_t size, const ImageLimits& limits, HostImage* image,
                      std::string* detail, long* warnings = nullptr);

// Where the rows go, and who is told of them. rowFor, when set, gives the place of each row in
// turn (it may wait for one to come free), and the picture takes only its size and layout, no
// pixels; rowsDone is told of the rows decoded so far, every few rows and after the last: from
// then on they are the caller's to read, on any thread.
struct DecodedRows {
  uint8_t* (*rowFor)(void* context, uint32_t row);
  void (*rowsDone)(void* context, uint32_t rows);
  void* context;
};
// DecodeJpeg, its rows as `told` says. On a failure the picture is left as far as it was decoded,
// for the caller to let go of once no one reads it any more.
DecodeStatus DecodeJpegTelling(const uint8_t* file, size_t size, const ImageLimits& limits, HostImage* image,
                             std::string* detail, long* warnings, const DecodedRows& told);
