// Filling a message's placeholders and writing paths one way, for wakusen-host's messages.
// Portable: the texts themselves live in the program's string table.
#pragma once
#include <string>
#include <vector>

// Replaces %1 .. %9 with the arguments (a missing one with nothing) and %% with %.
std::wstring FillMessage(const std::wstring& pattern, const std::vector<std::wstring>& arguments);

// The path with every separator a backslash, as Windows writes them.
std::wstring DisplayPath(std::wstring path);

// Whether text ends with tail.
bool EndsWith(const std::wstring& text, const std::wstring& tail);

// The format an output path's extension names, as users know it ("JPEG"); empty for another.
std::wstring FormatNameOfPath(const std::wstring& path);
