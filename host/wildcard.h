// Matching file names against the batch form's patterns: * any run of characters, ? one.
// Portable; the caller folds case first, as Windows names ignore it.
#pragma once
#include <string>

bool HasWildcard(const std::wstring& text);

// The whole name against the whole pattern. "*.*" matches every name, with a dot or without,
// as it does in cmd.exe.
bool MatchesWildcard(const std::wstring& name, const std::wstring& pattern);
