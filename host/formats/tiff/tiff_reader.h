// TIFF input through libtiff: every page of the chain planned (its layout, its tags, its claim
// checked against the file and the limit), then decoded straight into a HostImage.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/formats/tiff/tiff_tags.h"
#include "host/image/decode_status.h"
#include "host/image/host_image.h"
#include "host/image/limits.h"

// A JPEG page's quantisation tables (natural order: 0 for luminance, 1 for chrominance) where
// they are not the IJG encoder's at the page's quality, which is all libtiff's codec takes.
struct TiffJpegTables {
  bool own = false;
  uint16_t tables[2][64] = {};
};

// Keeps in *own a JPEG page's tables (of its JPEGTables) unless they are the IJG encoder's at
// `quality`, or hold a third table that no component is known to take.
void KeepOwnJpegTables(const uint16_t tables[4][64], const bool present[4], int quality, bool colour,
                       TiffJpegTables* own);

struct TiffPagePlan {
  uint64_t offset = 0;  // of its directory
  uint32_t width = 0;
  uint32_t height = 0;
  SampleLayout layout = SampleLayout::Bgr8;
  bool alpha = false;
  bool grey = false;
  bool premultiplied = false;
  bool alphaUnspecified = false;  // the extra sample taken as alpha is of no stated meaning
  bool cmyk = false;
  bool otherColours = false;  // CIELab, LogLuv and the like: converted to RGB
  bool deeper = false;        // finer than the layout holds (16-bit CMYK, a colour map of 16-bit entries)
  bool throughRgba = false;   // decoded by libtiff's RGBA conversion, 8 bits a channel
  uint16_t compression = 1;
  uint16_t photometric = 1;
  uint16_t bits = 8;
  uint16_t samples = 1;
  uint16_t sampleFormat = 1;  // 1 unsigned, 2 signed
  bool sampleFormatStated = false;  // listed, even at its default
  uint16_t planar = 1;
  uint32_t tileWidth = 0;  // a tiled page's tiles; 0 for strips
  uint32_t tileHeight = 0;
  uint16_t predictor = 1;
  bool predictorStated = false;  // listed, even at its default
  uint16_t fillOrder = 0;        // as listed; 0: not listed
  uint32_t rowsPerStrip = 0;     // a stripped page's, as listed; 0: not listed
  uint16_t subsampling[2] = {1, 1};  // YCbCr, for a JPEG page
  int jpegQuality = 0;               // estimated from the page's tables; 0 unknown
  TiffJpegTables jpegTables;         // the page's own, where they are not the IJG encoder's
  std::vector<uint16_t> colourMap;   // palette pages: red, green, blue entries, 16 bits each
  TiffPageTags tags;
};

class TiffHandle;


struct TiffInput {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  std::vector<TiffPagePlan> pages;
  // Set when the chain breaks after the pages above: what could not be read.
  std::string missing;
  bool bigTiff = false;    // the file's header: BigTIFF, and big-endian
  bool bigEndian = false;
  // Set when the chain links back to a page already read (its number from 1): the pages above
  // are each page once, in the chain's order.
  size_t loopsBackTo = 0;
  std::shared_ptr<TiffHandle> handle;
  TiffValuePool pool;
  unsigned threads = 0;  // the most threads a page's decoding may take; 0: DefaultThreads()
  StopCheck stop{};      // the limits' own, asked before each strip or tile
};

// Plans every page of the TIFF in `bytes` (which must outlive `input`). A page chain that loops
// ends where it links back, and says so in `loopsBackTo`; one cut short keeps the pages before
// the cut and says so in `missing`.
DecodeResult OpenTiff(const uint8_t* bytes, size_t size, const ImageLimits& limits, TiffInput* input);

// Decodes page `index` into `image` (allocated here). Throws std::bad_alloc when memory runs out,
// on whichever of its threads.
DecodeResult DecodeTiffPage(const TiffInput& input, size_t index, HostImage* image);

// Tests: called as each thread of a page decoded on several starts its share; it may throw
// std::bad_alloc as an allocation there would. nullptr: none.
void SetTiffShareDecodingHook(void (*hook)());

// Whether libtiff here reads the compression; and the name users know it by ("JPEG", "LZMA").
bool ReadsTiffCompression(uint16_t compression);
std::string TiffCompressionName(uint16_t compression);
