// A page's own rationals (WhitePoint, PrimaryChromaticities, X/YResolution, ...) as the input
// wrote them. libtiff holds them as floats and writes back the nearest fraction it finds, so
// 1/3 or 1024/3 would come out as another pair of numbers; the written file's entries are set
// to the input's own numerator and denominator afterwards, where the value the writer handed
// libtiff was the input's (one it chose itself is left as libtiff wrote it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/formats/tiff/tiff_io.h"
#include "host/metadata/exif.h"

struct TiffRationals {
  bool bigEndian = false;          // the order the values' bytes are in
  std::vector<ExifEntry> entries;  // the RATIONAL and SRATIONAL entries of one directory
};

// The rational entries of the directory at `at` of a TIFF file; none where it does not lie
// inside the file.
TiffRationals ReadTiffRationals(const uint8_t* file, size_t size, bool bigEndian, bool bigTiff, uint64_t at);

struct TiffPageTags;
// Of a page's own rationals, those whose value the page's tags hand libtiff as they were read
// (the same floats): the rest the writer states itself (a resolution made anew, say).
TiffRationals RationalsHandedOver(const TiffPageTags& tags);

// Sets, in the TIFF written through `sink` (`size` bytes long), the rational entries of the
// directory of page i of its chain to pages[i]'s where their tag, type and count are the same.
// False when the sink refuses.
bool RestoreTiffRationals(const TiffSink& sink, uint64_t size, const std::vector<const TiffRationals*>& pages);
