/*
 * Makes a folder path end in a separator, telling a real backslash from a double-byte character's
 * second byte.
 */
#include "host/win32/data_folder.h"

bool IsShiftJisLeadByte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::string WithTrailingSeparator(const std::string& folder, bool (*isLeadByte)(uint8_t)) {
  if (folder.empty()) return folder;
  bool endsWithSeparator = false;
  for (size_t i = 0; i < folder.size(); ++i) {
    uint8_t byte = static_cast<uint8_t>(folder[i]);
    // 0x83 0x5C at the end is one character, so a backslash is still added.
    if (isLeadByte(byte) && i + 1 < folder.size()) {
      ++i;
      endsWithSeparator = false;
    } else {
      endsWithSeparator = byte == '\\' || byte == '/';
    }
  }
  return endsWithSeparator ? folder : folder + '\\';
}
