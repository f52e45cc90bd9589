// Raw deflate streams made whole by a library that writes nothing but whole streams, joined into one.
#pragma once
#include <cstddef>
#include <cstdint>

// Makes the whole raw deflate stream in stream[0, *bytes) one that goes on: its last block is no
// longer marked last, and an empty stored block follows it, so that it ends on a byte boundary as
// a sync flush ends and another stream's blocks can follow. Adds up to 5 bytes, for which the
// buffer has room, to *bytes. False, and the bytes as they were, when they are not one whole
// deflate stream ending in its last byte.
bool ContinueDeflateStream(uint8_t* stream, size_t* bytes);
