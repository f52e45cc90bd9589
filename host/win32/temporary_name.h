// The names of the temporary files the host writes before moving a result into place:
// "NAME.PID-N.wakusen-part", unique to the process and the call, and known again by their form.
#pragma once
#include <cstdint>
#include <string>

std::wstring TemporaryOutputName(const std::wstring& path, uint32_t processId, uint64_t call);

// The process that wrote a temporary file of that form; false for any other name (also for the
// older "NAME.wakusen-part", which names no process).
bool TemporaryOutputOwner(const std::wstring& fileName, uint32_t* processId);

// Whether a file name is one of the temporary names FrameFile writes before moving the result
// into place; a batch never takes such a file as an input.
bool IsTemporaryOutputName(const std::wstring& fileName);
