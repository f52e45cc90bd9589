// A PNG decoder of the host's own on zlib: the file's bytes, already in memory, inflated a row at
// a time straight into a HostImage, so that the pixels are held once. No Windows headers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/host_image.h"

// What a PNG's pixels become: the layout the Windows Imaging Component path gave each kind.
//   grey 1..8 bits: Grey8 (v x 255 / max); grey 16: Grey16
//   grey with tRNS: Bgra8 (8 bits and fewer) or Rgba16, alpha 0 on the transparent value
//   RGB 8: Bgr8, with tRNS Bgra8; RGB 16: Rgb16, with tRNS Rgba16
//   palette: Bgr8, or Bgra8 when tRNS makes any entry less than opaque
//   grey+alpha and RGBA: Bgra8 (8 bits) or Rgba16; 16-bit samples little-endian
struct PngPixelPlan {
  uint32_t width = 0;
  uint32_t height = 0;
  SampleLayout layout = SampleLayout::Bgr8;
  bool grey = false;   // grey colour types, or a palette of greys only
  bool alpha = false;  // an alpha channel or a usable tRNS
  bool interlaced = false;
  double dpiX = 96, dpiY = 96;  // from pHYs in pixels a metre; 96 when it states none
};

// False when the bytes are not a well-formed PNG at chunk level (signature, lengths, CRCs, order)
// or their palette is malformed. Reads no image data. Throws std::bad_alloc.
bool PlanPngPixels(const uint8_t* file, size_t size, PngPixelPlan* plan);

enum class PngDecodeStatus { Decoded, Damaged, TooLarge };

// Decodes the file into image (sized here) in the plan's layout. TooLarge, before anything is
// allocated, when the pixels would take more than maxPixelBytes. Damaged for anything PlanPngPixels
// refuses, an inflate error, a bad filter type, or too little image data. Adam7 interlacing too.
// Beside the image it holds two rows and zlib's window. Throws std::bad_alloc.
PngDecodeStatus DecodePng(const uint8_t* file, size_t size, size_t maxPixelBytes, HostImage* image);
