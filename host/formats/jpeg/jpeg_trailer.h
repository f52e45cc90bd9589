// What follows a JPEG's first picture (an MPF index's second pictures, a phone's video) and
// whether it may follow a first picture of another length. Portable.
//
// Two kinds of data after the end are found in a way that survives the first picture changing
// length: the pictures an MPF index in the header points at (its offsets are counted from the
// index itself, so they are rewritten for the new length), and data found from the file's end (a
// motion photo's video, whose XMP states its length or its distance from the end; a Samsung
// trailer, whose directory at the end finds its blocks back from itself). Padding of
// 0x00 or 0xFF needs no finding. Anything else (an appended archive, whose offsets count from the
// file's start) cannot be placed safely.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct JpegTrailer {
  std::vector<uint8_t> bytes;  // everything after the first picture's end-of-image marker
  bool placeable = false;      // every byte of it found by the index, from the end, or padding
  bool indexed = false;        // the header's MPF index points into it
  // The input's end of the first picture less the position of its MPF index's header (the byte
  // order mark the index counts its offsets from).
  int64_t endPastIndex = 0;
  uint64_t firstEnd = 0;  // the input's first picture's length
};

// The trailer of a JPEG whose first picture ends at `end`; `segments` are the header's whole
// APPn and COM segments (for the XMP). An empty trailer is placeable.
JpegTrailer ReadJpegTrailer(const uint8_t* file, size_t size, size_t end,
                            const std::vector<std::vector<uint8_t>>& segments);

// Whether a header segment (marker, length, data) is an MPF index.
bool IsMpfSegment(const std::vector<uint8_t>& segment);

// Appends the trailer after an encoded first picture that carries the input's MPF index (when
// the trailer is indexed): the first picture's size and the other pictures' offsets are moved
// by the change of the first picture's length and of the index's place. False where the
// encoded picture has no such index or an offset no longer fits in 32 bits.
bool AppendJpegTrailer(const JpegTrailer& trailer, std::vector<uint8_t>* encoded);
