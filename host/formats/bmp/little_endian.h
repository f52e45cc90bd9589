// Numbers least significant byte first, as BMP and little-endian TIFF keep them: read, and
// appended.
#pragma once
#include <cstdint>
#include <vector>

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void PutLittle16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutLittle32(std::vector<uint8_t>* b, uint32_t v) {
  PutLittle16(b, v & 0xFFFF);
  PutLittle16(b, v >> 16);
}
