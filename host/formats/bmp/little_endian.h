// Numbers appended least significant byte first, as BMP and little-endian TIFF keep them.
#pragma once
#include <cstdint>
#include <vector>

inline void PutLittle16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutLittle32(std::vector<uint8_t>* b, uint32_t v) {
  PutLittle16(b, v & 0xFFFF);
  PutLittle16(b, v >> 16);
}
