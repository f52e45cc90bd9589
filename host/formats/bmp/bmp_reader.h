// BMP input of the host's own: every common form (palettes of 1, 4 and 8 bits, RLE4 and RLE8,
// 16 and 32 bits with or without bit fields, 24 bits; OS/2 and version 3 to 5 headers; either row
// order) decoded straight into a HostImage from the file's bytes in memory. No Windows headers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/image/host_image.h"
#include "host/image/decode_status.h"
#include "host/image/limits.h"

// What a BMP's pixels become: Bgr8, or Bgra8 where the file has alpha, as ImageMagick reads it:
// bit fields with an alpha mask (version 4 and 5 headers, or BI_ALPHABITFIELDS), or 32-bit BI_RGB
// under a version 3 header whose fourth bytes are not all zero (a version 4 or 5 header without
// an alpha mask says they are unused). Channels of fewer than 8 bits widen as ImageMagick widens
// them; pixels that RLE skips take palette entry 0, as do indices past the palette.
struct BmpPixelPlan {
  uint32_t width = 0;
  uint32_t height = 0;
  SampleLayout layout = SampleLayout::Bgr8;
  bool grey = false;     // a palette of greys only, and no profile that describes colour
  bool alpha = false;
  bool deeper = false;   // a bit field of more than 8 bits, decoded to 8
  double dpiX = 0, dpiY = 0;  // from the header's pixels a metre; 0 when it states none
  std::string unsupported;    // for Unsupported: the compression or form, as a user knows it
};

// Whether the bytes begin as a BMP does: 'BM' and a header size a BMP could have (12 to 1024).
bool LooksLikeBmp(const uint8_t* file, size_t size);

// Decoded when the header and palette are well formed and the pixel data is where they say;
// Unsupported (plan->unsupported says what) for a compression this reader does not decode, such
// as JPEG or PNG inside a BMP; Damaged otherwise. Reads no pixel data but a version 3 header's
// 32-bit fourth bytes.
DecodeStatus PlanBmp(const uint8_t* file, size_t size, BmpPixelPlan* plan);

// Decodes the file into image (sized here) in the plan's layout. Before any pixel memory is
// taken: BeyondFile when the data could not code the pixels claimed (uncompressed: less than half
// of them there; RLE: more than 255 pixels for each 2 bytes), BeyondLimit when they would take
// more than the limit. Damaged for data cut short or an RLE code that leaves the image. Throws
// std::bad_alloc.
DecodeStatus DecodeBmp(const uint8_t* file, size_t size, const ImageLimits& limits, HostImage* image);
