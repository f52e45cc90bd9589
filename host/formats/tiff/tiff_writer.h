// TIFF output through libtiff: pages of grey, RGB or a palette, with or without alpha, at 1, 2, 4,
// 8, 12 or 16 bits, signed or not, in strips or tiles, in one plane or a plane a sample, compressed
// as asked, each with its tags, EXIF and GPS directories. Rows come from the caller a band of
// strips or tiles at a time, so no second copy of a page is held.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/tiff/tiff_io.h"
#include "host/formats/tiff/tiff_reader.h"
#include "host/formats/tiff/tiff_tags.h"

// One strip or tile of a JPEG page to be coded with the page's own tables: its rows of 8-bit
// samples (grey, or RGB to be coded as YCbCr at the sampling factors given), into one whole JPEG
// stream with those tables. Given by the caller, which holds the JPEG encoder; false where it fails.
struct TiffJpegBlock {
  const uint8_t* rows = nullptr;
  uint64_t rowBytes = 0;
  uint32_t width = 0, height = 0;
  int channels = 1;
  uint16_t subsampling[2] = {1, 1};
  const TiffJpegTables* tables = nullptr;
};
using TiffJpegCoder = bool (*)(const TiffJpegBlock& block, std::vector<uint8_t>* out);

struct TiffOutputPage {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 3;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha (alpha unassociated)
  int bits = 8;      // 1, 2, 4, 8, 12 or 16; a palette page's index: 1, 2, 4 or 8
  bool signedSamples = false;  // written as two's complement, read back as the input had them
  bool minIsWhite = false;     // grey stored inverted, as a fax page has it
  bool alphaUnspecified = false;  // alpha stored as an extra sample of no stated meaning
  uint16_t compression = 1;    // libtiff's number: none, LZW, Deflate, PackBits, CCITT, JPEG
  uint16_t predictor = 1;      // LZW and Deflate
  bool predictorStated = false;  // written even at its default, as the input listed it
  bool sampleFormatStated = false;  // likewise; signed samples state it always
  uint16_t fillOrder = 0;        // the bits' order in a byte, written where stated; 0: not stated
  uint32_t rowsPerStrip = 0;     // a stripped page's strips; 0: of the writer's choosing
  int jpegQuality = 92;
  uint16_t subsampling[2] = {2, 2};  // JPEG colour pages
  TiffJpegTables jpegTables;         // coded with these through jpegCoder where own, and the coder set
  TiffJpegCoder jpegCoder = nullptr;
  uint32_t tileWidth = 0;   // tiles of this size, multiples of 16; 0: strips
  uint32_t tileHeight = 0;
  bool separatePlanes = false;  // each sample in a plane of its own
  // A palette page (channels 3): red, then green, then blue entries, 1 << bits of each; its rows
  // come as RGB of colourBytes a sample, every colour one of the map's.
  std::vector<uint16_t> colourMap;
  int colourBytes = 1;
  TiffPageTags tags;  // resolution, orientation, texts and the rest, as the page carries them
};

// Fills `samples` with row `row` (0 is the top) of page `page`: width x channels samples, red
// first; one byte each for pages of 8 bits or fewer (a value the page's depth holds exactly,
// 0..255), otherwise two, least significant first; a palette page's as colourBytes says.
using TiffRowSource = void (*)(void* context, uint32_t page, uint32_t row, uint8_t* samples);

// False with libtiff's reason in *error (empty when the sink refused bytes); throws std::bad_alloc
// when memory runs out, on whichever thread. The strips or tiles of an LZW, Deflate or PackBits
// page are coded on up to `threads` threads (0: DefaultThreads(); one a block at most), a few at a time, into the same
// bytes one thread writes; rows are still asked for, and bytes written, on the calling thread only.
// The file's header: BigTIFF (also where classic TIFF's 32-bit offsets cannot hold the pages),
// and the byte order.
struct TiffFileForm {
  bool bigTiff = false;
  bool bigEndian = false;
};
bool WriteTiffPages(const std::vector<TiffOutputPage>& pages, TiffRowSource rows, void* rowContext,
                    const TiffSink& sink, std::string* error, unsigned threads = 0, TiffFileForm form = {});

// *error where a page's maker note can be neither kept at its place nor moved: the plan names
// such a note and leaves it out, so this is the file's form differing from what was planned.
inline constexpr char kTiffMakerNoteUnplaced[] = "a maker note it cannot place";

// Tests: called before each strip or tile is coded apart from the page, on the thread coding it;
// it may throw std::bad_alloc as an allocation there would. nullptr: none.
void SetTiffBlockCodingHook(void (*hook)());

// Whether libtiff writes the compression for a page of this depth and these channels.
bool WritesTiffCompression(uint16_t compression, int bits, int channels);

// A tag of bytes (ICC profile, XMP) for a page's tags, from another format's metadata.
TiffTagValue TiffBytesTag(uint32_t tag, const std::vector<uint8_t>& bytes, TiffValuePool* pool);

struct TiffPagePlan;
struct HostImage;

// The page a framed image is written as: `channels` as the output takes them (1 to 4), and from
// the input page, when it was a TIFF one, its compression (old-style JPEG becomes JPEG; a fax
// coding the page no longer fits becomes LZW), predictor, sample format, min-is-white, an extra
// sample's want of a stated meaning, tiles, planes, strips (of up to kTiffMostKeptStripBytes:
// the writer holds a strip's rows at once), the defaults it stated (predictor, fill order) and tags.
// Grey of fewer than 8 bits keeps its depth while the pixels fit it, else takes the least that
// holds them; 12 bits stay 12. A palette page stays one while its colours, the frame's among
// them, fit a map of 256 entries (else it is RGB of the map's depth).
constexpr uint64_t kTiffMostKeptStripBytes = uint64_t{16} << 20;
TiffOutputPage PlanTiffOutputPage(const HostImage& image, int channels, const TiffPagePlan* input);
