// An ICC profile's header checked against its own bytes.
#include "host/formats/icc_profile.h"

#include <cstring>

#include "host/metadata/byte_order.h"

bool IsIccProfile(const uint8_t* profile, size_t size) {
  auto be32 = [&](size_t at) { return Read32(profile + at, kBigEndian); };
  // A 128-byte header and the tag count; each tag 12 bytes.
  if (size < 132 || be32(0) != size || std::memcmp(profile + 36, "acsp", 4) != 0) return false;
  return uint64_t{be32(128)} * 12 <= size - 132;
}
