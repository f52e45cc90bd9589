// Reading a whole number from a command-line word, shared by the command line and the settings
// values, so that neither needs the other.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A whole decimal number with an optional sign, nothing around it, within 32 bits.
std::optional<int32_t> ParseWholeNumber(const std::wstring& text);
