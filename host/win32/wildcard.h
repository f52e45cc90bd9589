// Matching file names against the batch form's patterns: * any run of characters, ? one.
// Portable; the caller folds case first, as Windows names ignore it.
#pragma once
#include <string>

// Where a path's file name starts: after its last separator or drive colon. The ? of a \\?\ or
// \\.\ prefix belongs to the prefix.
size_t FileNameStart(const std::wstring& path);

// A wildcard in the path's file name, which is where the batch form takes them.
bool HasWildcard(const std::wstring& path);

// A wildcard in one of the path's folders, which the batch form refuses.
bool HasWildcardInFolder(const std::wstring& path);

// The whole name against the whole pattern. "*.*" matches every name, with a dot or without,
// as it does in cmd.exe.
bool MatchesWildcard(const std::wstring& name, const std::wstring& pattern);
