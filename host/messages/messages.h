// wakusen-host's messages from the string table, in the user's language (Japanese when the
// user's UI language is Japanese, English otherwise), and the two streams they are written to.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "host/messages/message_ids.h"

std::wstring Text(int id, const std::vector<std::wstring>& arguments = {});

bool UserReadsJapanese();

// The message in the one language or the other; empty when the table has no such id.
std::wstring TextIn(bool japanese, int id, const std::vector<std::wstring>& arguments = {});

// The system's own words for an error code, without the line end it comes with.
std::wstring SystemReason(DWORD error);

// One whole line each, written at once under a lock, so that threads never mix their lines. A
// progress line shown is cleared first.
void PrintLine(const std::wstring& line);   // stdout: what was asked for
void ReportLine(const std::wstring& line);  // stderr, after "wakusen-host: "
// Reports the line and gives the exit code of a failure, 1.
int Fail(const std::wstring& line);

// The progress line: on the console of the error stream only, never into a pipe or a file.
bool ErrorStreamIsConsole();
// Writes the line over the one shown, cut to the console's width so that it never wraps.
void ShowProgressLine(const std::wstring& line);
void ClearProgressLine();
