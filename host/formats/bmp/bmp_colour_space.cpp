// A BMP's colour space type and embedded profile, bounded by the file's bytes.
#include "host/formats/bmp/bmp_colour_space.h"

#include "host/metadata/byte_order.h"

BmpColourSpace ReadBmpColourSpace(const uint8_t* file, size_t size, std::vector<uint8_t>* profile) {
  profile->clear();
  constexpr size_t kInfo = 14;  // behind the file header
  if (size < kInfo + 4 || file[0] != 'B' || file[1] != 'M') return BmpColourSpace::Usual;
  const uint32_t headerSize = Read32(file + kInfo, kLittleEndian);
  if (headerSize < 108 || size < kInfo + headerSize) return BmpColourSpace::Usual;
  const uint32_t type = Read32(file + kInfo + 56, kLittleEndian);
  if (type == 0) return BmpColourSpace::Calibrated;  // LCS_CALIBRATED_RGB
  if (headerSize < 124 || (type != 0x4D424544 && type != 0x4C494E4B)) return BmpColourSpace::Usual;
  if (type == 0x4C494E4B) return BmpColourSpace::LinkedProfile;  // 'LINK'
  // 'MBED': the profile lies where the header says, counted from the header's start.
  const uint32_t at = Read32(file + kInfo + 112, kLittleEndian), length = Read32(file + kInfo + 116, kLittleEndian);
  if (length == 0 || at > size - kInfo || length > size - kInfo - at) return BmpColourSpace::EmbeddedProfile;
  profile->assign(file + kInfo + at, file + kInfo + at + length);
  return BmpColourSpace::EmbeddedProfile;
}
