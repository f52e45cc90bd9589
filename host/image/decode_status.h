// How every reader's planning and decoding ends (PNG, BMP, JPEG, TIFF), each kind one frame
// status, with the words that say which form or what damage where the reader knows them.
#pragma once
#include <string>
#include <utility>

enum class DecodeStatus {
  Decoded,
  Damaged,        // the data cannot be decoded: cut short, corrupt, or against the format
  Unsupported,    // a form of the format that no reader here decodes (a compression, a layout)
  BeyondFile,     // the header claims more pixels than the file's data could code
  BeyondLimit,    // the pixels would take more memory than the limit allows
  BeyondScanLimit,  // a JPEG's scans would go over its picture more times than the limit allows
  TooLarge,       // more pixels than this process can address
  OutOfMemory,    // the library's own memory ran out
  UnknownFormat,  // none of the formats read here
  Stopped,        // the limits' stop check asked the decoder to stop
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::Decoded;
  // Damaged: what is damaged, in the reader's words, where it knows; Unsupported: the
  // compression or form by the name users know it, empty for a pixel format.
  std::string detail;
  // Unsupported pixels: what is not read, in one of these forms (N a number): "N-bit
  // floating-point samples", "complex samples", "N extra samples", "N-bit JPEG", "N-bit samples",
  // "N-bit colour map", "colour map with alpha", "colour model NAME", "inks other than CMYK";
  // otherwise the library's own words.
  std::string feature;
};

inline DecodeResult ResultOf(DecodeStatus status, std::string detail = "") {
  DecodeResult result;
  result.status = status;
  result.detail = std::move(detail);
  return result;
}
