// A camera's maker note (tag 37500 of the EXIF directory) seen as a block: how the offsets inside
// it count, and those offsets moved with it where they count from the TIFF header. Portable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/metadata/exif.h"

// A note's layout from its bytes and `offset`, where its value lay from the TIFF header of an
// EXIF structure in the byte order `bigEndian`: its own header or a signature of a maker whose
// offsets count from the note make it Own; a directory whose every value lies inside the note
// as counted from the TIFF header makes it TiffHeader, as counted from the note Own; one whose
// values all lie in its entries is Own too; anything else Opaque.
MakerNoteLayout ClassifyMakerNote(const uint8_t* note, size_t size, uint32_t offset, bool bigEndian);

// The note's offsets moved for its value to lie at `offset` instead of layout.offset (a
// TiffHeader note's directory and the directories its IFD entries point at); false, and `note`
// unchanged, where one points outside the note or would not fit 32 bits.
bool MoveMakerNote(const MakerNoteLayout& layout, uint32_t offset, std::vector<uint8_t>* note);
