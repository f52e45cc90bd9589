// The data folder as the plug-in wants it: ANSI text ending in its path separator.
#pragma once
#include <cstdint>
#include <string>

// Lead bytes of a double-byte character in code page 932.
bool IsShiftJisLeadByte(uint8_t byte);

// Adds a backslash unless the text already ends with a separator. A trail byte of a double-byte
// character may be 0x5C, so the text is walked character by character, not looked at backwards.
std::string WithTrailingSeparator(const std::string& folder, bool (*isLeadByte)(uint8_t));
