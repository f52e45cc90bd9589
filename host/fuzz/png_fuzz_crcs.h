// For the PNG fuzz targets: a copy of the input with every CRC it can reach made right, so that
// the fuzzer gets past them.
#pragma once
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> WithRightCrcs(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  auto be32 = [&](size_t at) {
    return uint32_t{copy[at]} << 24 | uint32_t{copy[at + 1]} << 16 | uint32_t{copy[at + 2]} << 8 | copy[at + 3];
  };
  for (size_t pos = 8; pos + 12 <= size;) {
    uint32_t length = be32(pos);
    if (length > size - pos - 12) break;
    uint32_t crc = uint32_t(crc32(0, &copy[pos + 4], uInt(length + 4)));
    for (int i = 0; i < 4; ++i) copy[pos + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    pos += 12 + size_t{length};
  }
  return copy;
}

// Runs check over the input as it is and with its CRCs made right.
inline void CheckWithAndWithoutRightCrcs(void (*check)(const uint8_t*, size_t), const uint8_t* data, size_t size) {
  check(data, size);
  std::vector<uint8_t> fixed = WithRightCrcs(data, size);
  check(fixed.data(), fixed.size());
}
