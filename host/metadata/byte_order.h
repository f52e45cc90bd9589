// Reading and writing integers in either byte order: TIFF structures (EXIF, a TIFF file, a maker
// note) in the one their header names, BMP's fields least significant byte first, PNG's chunks and
// ICC profiles most significant first. The one place that knows the orders. Portable; the caller
// bounds the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// For callers whose format fixes the order.
constexpr bool kBigEndian = true;
constexpr bool kLittleEndian = false;

inline uint64_t ReadOrdered(const uint8_t* at, size_t bytes, bool bigEndian) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value = value << 8 | at[bigEndian ? i : bytes - 1 - i];
  return value;
}
inline uint16_t Read16(const uint8_t* at, bool bigEndian) {
  return static_cast<uint16_t>(ReadOrdered(at, 2, bigEndian));
}
inline uint32_t Read32(const uint8_t* at, bool bigEndian) {
  return static_cast<uint32_t>(ReadOrdered(at, 4, bigEndian));
}

inline void WriteOrdered(uint8_t* at, size_t bytes, uint64_t value, bool bigEndian) {
  for (size_t i = 0; i < bytes; ++i) at[bigEndian ? bytes - 1 - i : i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void AppendOrdered(std::vector<uint8_t>* out, size_t bytes, uint64_t value, bool bigEndian) {
  out->resize(out->size() + bytes);
  WriteOrdered(out->data() + out->size() - bytes, bytes, value, bigEndian);
}
