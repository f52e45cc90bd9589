/*
 * Converts the settings record to and from its file bytes, builds the file's path and tests the
 * dialog's ranges. Both conversions go through one table of field addresses, so they agree on the
 * field order. Reading overlays bytes on the record's current image and accepts any values; the
 * range test is a separate step.
 */
#include "filter/border_settings.h"

#include <cstring>

#include "common/int32_math.h"

BorderSettings borderSettings;

void SetDefaultSettings(BorderSettings* settings) {
  *settings = BorderSettings{0, 0, 0, 16, 16, 2};
}

namespace {

// The order of this table is the order of the fields in the file; index must be below 6.
int32_t* FieldAt(BorderSettings* settings, size_t index) {
  int32_t* fields[] = {&settings->red,    &settings->green,  &settings->blue,
                       &settings->insetX, &settings->insetY, &settings->thickness};
  return fields[index];
}

}  // namespace

void SettingsToBytes(const BorderSettings& settings, uint8_t bytes[kSettingsFileBytes]) {
  // FieldAt needs a mutable record, hence the copy.
  BorderSettings copy = settings;
  for (size_t field = 0; field < 6; ++field) {
    uint32_t value = static_cast<uint32_t>(*FieldAt(&copy, field));
    for (size_t b = 0; b < 4; ++b) bytes[field * 4 + b] = static_cast<uint8_t>(value >> (8 * b));
  }
}

void OverlaySettingsBytes(BorderSettings* settings, const uint8_t* bytes, size_t count) {
  uint8_t image[kSettingsFileBytes];
  // Starting from the record's own bytes lets a short file end inside a field: 6 bytes replace red
  // and the low half of green.
  SettingsToBytes(*settings, image);
  if (count > kSettingsFileBytes) count = kSettingsFileBytes;
  if (count > 0) std::memcpy(image, bytes, count);
  for (size_t field = 0; field < 6; ++field) {
    uint32_t value = 0;
    // Widened before the shift, as a byte of 0x80 or more shifted by 24 would not fit a signed
    // int.
    for (size_t b = 0; b < 4; ++b) value |= uint32_t{image[field * 4 + b]} << (8 * b);
    *FieldAt(settings, field) = Wrap32(value);
  }
}

bool BuildSettingsPath(const char* dataFolder, char path[kSettingsPathBytes]) {
  if (dataFolder == nullptr) return false;
  size_t folderBytes = std::strlen(dataFolder);
  size_t nameBytes = sizeof kSettingsFileName;  // with its terminator
  // The name takes 13 bytes with its terminator, so the folder may have at most 243. No separator
  // is inserted: the folder must bring its own.
  if (folderBytes + nameBytes > kSettingsPathBytes) return false;
  std::memcpy(path, dataFolder, folderBytes);
  std::memcpy(path + folderBytes, kSettingsFileName, nameBytes);
  return true;
}

bool SettingsWithinDialogRanges(const BorderSettings& s) {
  return s.insetX >= kInsetMin && s.insetX <= kInsetMax && s.insetY >= kInsetMin && s.insetY <= kInsetMax &&
         s.thickness >= kThicknessMin && s.thickness <= kThicknessMax;
}
