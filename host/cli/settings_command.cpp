/*
 * Reads a colour from text and moves settings between their command-line, file and printed forms,
 * without calling Windows. ParseColour tries the names first, then #RRGGBB or a list of three
 * channels, and gives nothing for text that fits none. The fields that were named are laid over
 * settings already loaded, so the caller has to load them first.
 */
#include "host/cli/settings_command.h"

#include <cwchar>
#include <vector>

#include "host/cli/whole_number.h"

namespace {

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

std::optional<Colour> ParseHexColour(const std::wstring& text) {
  if (text.size() != 7 || text[0] != L'#') return std::nullopt;
  int32_t channels[3];
  // Channel c has its digits at 1 + 2c and 2 + 2c: `#FF8000` gives 15 * 16 + 15 = 255, then 128,
  // then 0.
  for (int c = 0; c < 3; ++c) {
    int high = HexDigit(text[1 + 2 * c]), low = HexDigit(text[2 + 2 * c]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[c] = high * 16 + low;
  }
  return Colour{channels[0], channels[1], channels[2]};
}

std::optional<Colour> ParseChannelList(const std::wstring& text) {
  std::vector<int32_t> channels;
  size_t start = 0;
  // Stops at a fourth number, which is enough to refuse the list however long it is.
  while (channels.size() < 4) {
    size_t comma = text.find(L',', start);
    // At the last number `comma` is npos, and substr cuts the huge length to what is left of the
    // text.
    std::optional<int32_t> n = ParseWholeNumber(text.substr(start, comma - start));
    if (!n || !ChannelInRange(*n)) return std::nullopt;
    channels.push_back(*n);
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  if (channels.size() != 3) return std::nullopt;
  return Colour{channels[0], channels[1], channels[2]};
}

// The sixteen basic colour names of HTML, which any case spells, and their Japanese names.
const struct {
  const wchar_t* name;
  // The second entry is null where a colour has one Japanese name; IsJapaneseName must skip it,
  // since a string cannot be compared with a null pointer.
  const wchar_t* japanese[2];
  Colour colour;
} kColourNames[] = {
    {L"white", {L"白"}, {255, 255, 255}},          {L"silver", {L"銀"}, {192, 192, 192}},
    {L"gray", {L"灰", L"ねずみ"}, {128, 128, 128}}, {L"black", {L"黒"}, {0, 0, 0}},
    {L"red", {L"赤"}, {255, 0, 0}},                {L"maroon", {L"えび茶", L"栗"}, {128, 0, 0}},
    {L"yellow", {L"黄"}, {255, 255, 0}},           {L"olive", {L"オリーブ"}, {128, 128, 0}},
    {L"lime", {L"明るい緑", L"ライム"}, {0, 255, 0}}, {L"green", {L"緑"}, {0, 128, 0}},
    {L"aqua", {L"水色", L"シアン"}, {0, 255, 255}},  {L"teal", {L"青緑"}, {0, 128, 128}},
    {L"blue", {L"青"}, {0, 0, 255}},               {L"navy", {L"紺"}, {0, 0, 128}},
    {L"fuchsia", {L"赤紫", L"マゼンタ"}, {255, 0, 255}}, {L"purple", {L"紫"}, {128, 0, 128}},
};

bool EndsWithColourWord(const std::wstring& text) { return text.size() > 1 && text.back() == L'色'; }

// Lowers only `text`, so `word` has to be in lower case already. Both must end together: neither
// `re` nor `redd` matches `red`.
bool SameAsciiWord(const std::wstring& text, const wchar_t* word) {
  size_t i = 0;
  for (; i < text.size() && word[i] != L'\0'; ++i) {
    wchar_t c = text[i] >= L'A' && text[i] <= L'Z' ? static_cast<wchar_t>(text[i] - L'A' + L'a') : text[i];
    if (c != word[i]) return false;
  }
  return i == text.size() && word[i] == L'\0';
}

bool IsJapaneseName(const std::wstring& text, const wchar_t* const (&names)[2]) {
  for (const wchar_t* name : names) {
    if (name != nullptr && text == name) return true;
  }
  return false;
}

std::optional<Colour> NamedColour(const std::wstring& text) {
  // A Japanese name is also written with 色 after it (灰色, 黄色), but 水色 has it already.
  std::wstring bare = EndsWithColourWord(text) ? text.substr(0, text.size() - 1) : L"";
  // Only one 色 may be added: 水色色 would be cut to 水色 and match, so it is cleared here. 水色 itself
  // matches whole, before any cutting.
  if (EndsWithColourWord(bare)) bare.clear();
  for (const auto& known : kColourNames) {
    // The cut form is compared with Japanese names only, so `red色` is no colour.
    if (SameAsciiWord(text, known.name) || IsJapaneseName(text, known.japanese) ||
        IsJapaneseName(bare, known.japanese)) {
      return known.colour;
    }
  }
  return std::nullopt;
}

}  // namespace

bool ChannelInRange(int32_t v) { return v >= kChannelMin && v <= kChannelMax; }
bool InsetInRange(int32_t v) { return v >= kInsetMin && v <= kInsetMax; }
bool ThicknessInRange(int32_t v) { return v >= kThicknessMin && v <= kThicknessMax; }

std::optional<Colour> ParseColour(const std::wstring& text) {
  if (std::optional<Colour> named = NamedColour(text)) return named;
  // Text that starts with # is never tried as a channel list.
  if (!text.empty() && text[0] == L'#') return ParseHexColour(text);
  return ParseChannelList(text);
}

void ApplySettingsChanges(const SettingsChanges& changes, BorderSettings* s) {
  if (changes.colour) {
    s->red = changes.colour->red;
    s->green = changes.colour->green;
    s->blue = changes.colour->blue;
  }
  if (changes.insetX) s->insetX = *changes.insetX;
  if (changes.insetY) s->insetY = *changes.insetY;
  if (changes.thickness) s->thickness = *changes.thickness;
}

BorderSettings SettingsFromFileBytes(const uint8_t* bytes, size_t count) {
  // Starts from zeros, not from the defaults, so that fields beyond `count` stay zero.
  BorderSettings settings{};
  OverlaySettingsBytes(&settings, bytes, count);
  return settings;
}

std::wstring HexColour(const BorderSettings& s) {
  wchar_t text[8];
  // The mask keeps each channel to two digits, so seven characters and the ending null fill the
  // buffer exactly. A channel of 300 shows as 2C, its low 8 bits (44).
  std::swprintf(text, 8, L"#%02X%02X%02X", static_cast<unsigned>(s.red & 0xFF),
                static_cast<unsigned>(s.green & 0xFF), static_cast<unsigned>(s.blue & 0xFF));
  return text;
}
