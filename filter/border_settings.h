// The filter's whole configuration and its 24-byte file image.
#pragma once
#include <cstddef>
#include <cstdint>

struct BorderSettings {
  int32_t red;
  int32_t green;
  int32_t blue;
  int32_t insetX;
  int32_t insetY;
  int32_t thickness;
};

// The settings dialog's ranges; a file from elsewhere may hold any values.
constexpr int32_t kInsetMin = 1, kInsetMax = 256, kThicknessMin = 1, kThicknessMax = 32;

constexpr size_t kSettingsFileBytes = 24;
constexpr size_t kSettingsPathBytes = 256;
constexpr char kSettingsFileName[] = "vk_sarno.dat";

// The process-wide record, zero at load.
extern BorderSettings borderSettings;

void SetDefaultSettings(BorderSettings* settings);

// Six little-endian two's-complement fields, in record order.
void SettingsToBytes(const BorderSettings& settings, uint8_t bytes[kSettingsFileBytes]);

// Replaces the record's first `count` bytes (at most 24) with `bytes`; the rest keep their values,
// as a short file leaves them.
void OverlaySettingsBytes(BorderSettings* settings, const uint8_t* bytes, size_t count);

// dataFolder + "vk_sarno.dat" into a 256-byte buffer; false when it does not fit.
bool BuildSettingsPath(const char* dataFolder, char path[kSettingsPathBytes]);

// Within the ranges that the settings dialog produces.
bool SettingsWithinDialogRanges(const BorderSettings& settings);
