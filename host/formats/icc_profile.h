// Whether bytes are an ICC profile that readers take, before any container carries it. Portable.
#pragma once
#include <cstddef>
#include <cstdint>

// The size its header states, the signature 'acsp', and a tag table inside it.
bool IsIccProfile(const uint8_t* profile, size_t size);
