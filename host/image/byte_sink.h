// Where a writer hands a file's bytes as it makes them: every format's writer takes one, so that
// no whole file need be held.
#pragma once
#include <cstddef>
#include <cstdint>

// Takes the next bytes of the file; false stops the writing.
using ByteSink = bool (*)(void* context, const uint8_t* bytes, size_t count);
