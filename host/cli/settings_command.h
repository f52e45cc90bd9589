// The settings commands' portable half: reading a colour or a field from the command line,
// changing only the fields named, and telling which fields lie outside the dialog's ranges.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "filter/border_settings.h"

struct Colour {
  int32_t red, green, blue;
};

// #RRGGBB (either case), R,G,B (each 0..255), or one of the sixteen basic colour names of HTML
// (white, silver, gray, black, red, maroon, yellow, olive, lime, green, aqua, teal, blue, navy,
// fuchsia, purple) in any case, or its Japanese name (白, 銀, 灰, 黒, 赤, えび茶, 黄, オリーブ,
// 明るい緑, 緑, 水色, 青緑, 青, 紺, 赤紫, 紫), also with 色 after it (灰色, 黄色).
std::optional<Colour> ParseColour(const std::wstring& text);

struct SettingsChanges {
  std::optional<Colour> colour;
  std::optional<int32_t> insetX, insetY, thickness;
  bool Any() const { return colour || insetX || insetY || thickness; }
};

// A colour channel's range; the dialog's other ranges (filter/border_settings.h) are what
// `settings set` accepts and what `settings` flags.
constexpr int32_t kChannelMin = 0, kChannelMax = 255;

void ApplySettingsChanges(const SettingsChanges& changes, BorderSettings* settings);

// What a fresh load of the plug-in makes of the file's first `count` bytes: a short file leaves
// the fields it does not reach at zero.
BorderSettings SettingsFromFileBytes(const uint8_t* bytes, size_t count);

// "#RRGGBB" of the channels' low 8 bits, which are what the frame is painted with.
std::wstring HexColour(const BorderSettings& settings);

bool ChannelInRange(int32_t value);
bool InsetInRange(int32_t value);
bool ThicknessInRange(int32_t value);
