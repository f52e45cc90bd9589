// JPEG segments and files put together byte by byte, for tests of the marker walks.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace jpeg_test {

using Bytes = std::vector<uint8_t>;

// A whole segment: marker, length, payload.
inline Bytes Segment(uint8_t marker, const Bytes& payload) {
  Bytes s = {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace jpeg_test
