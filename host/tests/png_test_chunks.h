// Crafted PNG files for the tests: big-endian numbers, chunks with their CRC, a header's fields.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace png_test {

using Bytes = std::vector<uint8_t>;

inline uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
inline void PushBe32(Bytes* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(uint8_t(v >> shift));
}

inline Bytes Chunk(const std::string& type, const Bytes& data) {
  Bytes out;
  PushBe32(&out, uint32_t(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  // zlib takes a null buffer as a request for its initial value: an empty chunk adds nothing.
  if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));
  PushBe32(&out, uint32_t(crc));
  return out;
}

// IHDR's data: no interlacing.
inline Bytes Header(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType) {
  Bytes h;
  PushBe32(&h, width);
  PushBe32(&h, height);
  h.insert(h.end(), {depth, colourType, 0, 0, 0});
  return h;
}

}  // namespace png_test
