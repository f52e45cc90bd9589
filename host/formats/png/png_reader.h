// PNG input through libpng: the file's bytes, already in memory, decoded a row at a time straight
// into a HostImage, so that the pixels are held once. No Windows headers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/image/host_image.h"
#include "host/image/decode_status.h"
#include "host/image/limits.h"

// What a PNG's pixels become (the layouts the rest of the host was built on):
//   grey 1..8 bits: Grey8 (v x 255 / max); grey 16: Grey16
//   grey with tRNS: Bgra8 (8 bits and fewer) or Rgba16, alpha 0 on the transparent value
//   RGB 8: Bgr8, with tRNS Bgra8; RGB 16: Rgb16, with tRNS Rgba16
//   palette: Bgr8, or Bgra8 when tRNS makes any entry less than opaque; an index past the
//   palette is opaque black
//   grey+alpha and RGBA: Bgra8 (8 bits) or Rgba16; 16-bit samples little-endian
struct PngPixelPlan {
  uint32_t width = 0;
  uint32_t height = 0;
  SampleLayout layout = SampleLayout::Bgr8;
  bool grey = false;   // grey colour types, or a palette of greys only
  bool alpha = false;  // an alpha channel or a usable tRNS
  bool interlaced = false;
  // pHYs as stated: unit 1 is pixels a metre, 0 only the pixels' aspect; unit -1 none stated.
  int resolutionUnit = -1;
  uint32_t perUnitX = 0, perUnitY = 0;
  uint64_t imageDataBytes = 0;  // of all IDAT chunks
  uint64_t streamBytes = 0;     // what they inflate to: every row of every pass with its filter byte
};

// False when the bytes are not a well-formed PNG at chunk level (signature, lengths, CRCs, order)
// or their palette is malformed. Reads no image data. Throws std::bad_alloc.
bool PlanPngPixels(const uint8_t* file, size_t size, PngPixelPlan* plan);

// Decodes the file into image (sized here) in the plan's layout, Adam7 too. Before any pixel
// memory is taken: BeyondFile when the image data could not inflate to the rows the header
// claims (Deflate's 1032:1), BeyondLimit when the pixels would take more than the limit. Damaged
// for anything PlanPngPixels refuses and whatever libpng refuses in the image data. Beside the
// image it holds libpng's rows and zlib's window. Throws std::bad_alloc.
DecodeStatus DecodePng(const uint8_t* file, size_t size, const ImageLimits& limits, HostImage* image);

// The same a row at a time, so that an encoder can take rows while the rest are decoded: Start
// checks and sizes as DecodePng does, then DecodePngThrough decodes the rows up to one into the
// image (an interlaced file's all at once), and after the last the chunks that follow. The file's
// bytes and the image stay in place until the decoder is gone. Once a call fails, the rest do:
// the rows not decoded stay as they were, and the image is not the file's.
struct PngRowDecoder {
  struct State;
  std::unique_ptr<State> state;
  PngRowDecoder();
  PngRowDecoder(const PngRowDecoder&) = delete;
  PngRowDecoder& operator=(const PngRowDecoder&) = delete;
  ~PngRowDecoder();
};
// How a row decoder holds the rows: the whole picture, or one row that each is decoded into in
// turn, over the row before, so that a writer taking the rows in order never needs the picture
// whole. An interlaced file's rows are whole only at the last pass: it is held whole either way.
enum class PngRowsHeld { Whole, One };
// Throws std::bad_alloc.
DecodeStatus StartDecodingPng(const uint8_t* file, size_t size, const ImageLimits& limits, HostImage* image,
                              PngRowDecoder* decoder, PngRowsHeld held = PngRowsHeld::Whole);
// Whether the decoder holds one row only: the image is then one row high, the last decoded.
bool HoldsOneRow(const PngRowDecoder& decoder);
// Decoded when the rows through `row` are (holding one row: `row` is the one held), Damaged for
// what libpng refuses, OutOfMemory when its memory ran out, Stopped when the limits' stop check
// asked before a row. Throws nothing.
DecodeStatus DecodePngThrough(PngRowDecoder* decoder, uint32_t row);
