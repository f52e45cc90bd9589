// An ICC profile's header checked against its own bytes.
#include "host/formats/icc_profile.h"

#include <cstring>

bool IsIccProfile(const uint8_t* profile, size_t size) {
  auto be32 = [&](size_t at) {
    return uint32_t{profile[at]} << 24 | uint32_t{profile[at + 1]} << 16 | uint32_t{profile[at + 2]} << 8 | profile[at + 3];
  };
  // A 128-byte header and the tag count; each tag 12 bytes.
  if (size < 132 || be32(0) != size || std::memcmp(profile + 36, "acsp", 4) != 0) return false;
  return uint64_t{be32(128)} * 12 <= size - 132;
}
