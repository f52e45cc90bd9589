// The pieces of the progress line that need no console: times as a clock shows them, the time
// left from the share done, and how many console columns a text takes. Portable.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// "m:ss", or "h:mm:ss" from an hour on; whole seconds, rounded down.
std::wstring ClockText(double seconds);

// The time left when `share` (0..1) of the work took `elapsed` seconds and the rest goes at the
// same pace; none before a first hundredth is done or a first second has passed.
std::optional<double> SecondsLeft(double elapsed, double share);

// Whole percent of done in all, rounded down, so that 100 means finished; 0 when all is 0.
int PercentOf(uint64_t done, uint64_t all);

// Console columns: two for a wide (East Asian) character, one for any other.
int TextColumns(const std::wstring& text);

// The text cut to at most `columns`, its end replaced by "..." where it was cut, so that a line
// never wraps (a wrapped line cannot be rewritten in place).
std::wstring FitColumns(const std::wstring& text, int columns);
