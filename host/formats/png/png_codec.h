// PNG files without Windows: the chunks that carry what is not pixels, read from an input file,
// and a PNG writer on libdeflate that writes them back beside new pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/formats/png/png_chunks.h"
#include "host/image/byte_sink.h"

// The chunks of an input PNG that describe the image without being its pixels and stay true when
// its pixels are rewritten as 8- or 16-bit grey or colour with or without alpha: colour space,
// profile, resolution, texts, EXIF, times and the like, in file order. A palette-bound chunk is
// converted for a true-colour output where it can be, and named in *dropped where it cannot.
// False when the bytes are not a well-formed PNG.
bool ReadPngMetadataChunks(const uint8_t* file, size_t size, PngChunks* chunks,
                           std::vector<std::string>* dropped);

// The same for an output of the given bit depth (8 or 16) and channels (1..4, as PngLayout): the
// background colour (bKGD) is rewritten for that layout, its palette index looked up; a coloured
// background behind a grey output is dropped; the significant bits (sBIT) are given for the
// output's channels. The form above takes the layout ReadPngLayout tells.
// Kept as they are: iCCP sRGB gAMA cHRM cICP pHYs sCAL tEXt zTXt iTXt eXIf tIME oFFs pCAL sTER sPLT
// and unknown ancillary chunks marked safe to copy, each where its value is valid (its length and
// range; an ICC profile whole, with its size and signature, and of the output's grey or colour).
// Dropped: invalid ones, hIST (counts of palette entries; the output is true colour), a suggested
// palette beside true colour (PLTE; the writer writes no critical chunk of the input's), and
// unknown chunks not safe to copy (they may depend on the pixels, e.g. animation frames). PLTE of
// a palette image and tRNS are neither: they become the decoded pixels and their alpha (an output
// without alpha loses tRNS's transparency as it loses any alpha). Chunks after the end chunk are
// not read.
bool ReadPngMetadataChunks(const uint8_t* file, size_t size, int outputBitDepth, int outputChannels,
                           PngChunks* chunks, std::vector<std::string>* dropped);

// The profile an iCCP chunk's data holds (name, compression method, deflated profile), inflated;
// false when it does not inflate whole or is beyond any real profile's size (64 MiB).
// Throws std::bad_alloc.
bool InflateIccp(const uint8_t* data, uint32_t length, std::vector<uint8_t>* profile);

// Whether a chunk the reader above would keep as it is holds a valid value beside pixels of the
// given channels (its length and range; an ICC profile whole and of grey or colour as they are).
bool IsValidPngChunkFor(const PngChunkView& chunk, int outputChannels);

// Every chunk of an input PNG from its header to its end chunk, each checked for length, CRC and
// order (header first and valid, a palette before the image data, no unknown critical chunk),
// shown to `visit` in file order as it is checked. False for anything a decoder would refuse at
// chunk level, which may come after chunks were shown. An ancillary chunk whose CRC is wrong is
// not shown (decoders discard it): its type goes into *damaged, when given. No list is made, so
// that a file of a million chunks costs no memory by their number. Throws std::bad_alloc.
bool WalkPngChunks(const uint8_t* file, size_t size, const std::function<void(const PngChunkView&)>& visit,
                   std::vector<std::string>* damaged = nullptr);

struct PngLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  // 8 or 16; for the writer also 1, 2 or 4 for grey (channels 1), whose rows are still given as
  // 8-bit grey, every sample one of the depth's levels (v * 255 / (2^depth - 1)).
  int bitDepth = 8;
  int channels = 3;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  // For the writer, when not empty: the image is written as indices into this palette (red,
  // green, blue, alpha an entry; 1 to 256 entries) at PaletteIndexBits a pixel. Its rows are still
  // given as 8-bit RGB or RGBA, every colour one of the palette's.
  std::vector<uint8_t> palette;
};


// The offset just past the end chunk, by the chunks' lengths; `size` when the file ends first.
size_t PngImageEnd(const uint8_t* file, size_t size);

// Whether the bytes begin as a PNG does: the signature, then the header chunk.
bool LooksLikePng(const uint8_t* file, size_t size);

// The layout a decoder gives this PNG's pixels when it widens palettes and greys of fewer than
// 8 bits: 16 bits where the file has 16, an alpha channel where it has alpha or tRNS.
// False when the bytes are not a well-formed PNG.
bool ReadPngLayout(const uint8_t* file, size_t size, PngLayout* layout);

// Fills one row in PNG's own sample order (R, G, B, A or grey; 16-bit samples big-endian).
using PngRowSource = void (*)(void* context, uint32_t row, uint8_t* pngRow);

// The fewest bits a pixel (1, 2, 4 or 8) that index that many palette entries.
int PaletteIndexBits(size_t entries);

// A palette PNG's colours and their alphas (4 bytes an entry, as PngLayout's); false, and none,
// for any other PNG or bytes that are not one.
bool ReadPngPalette(const uint8_t* file, size_t size, std::vector<uint8_t>* palette);

// The bit depth of a grey PNG of 1, 2 or 4 bits without transparency (tRNS); 0 for any other PNG
// or bytes that are not one.
int PngLowGreyDepth(const uint8_t* file, size_t size);

// Whether every sample of the rows (8-bit grey, `width` a row) is one of the levels of a grey of
// `bits` (1, 2 or 4), so that the writer can write them at that depth.
bool AreGreyLevels(uint32_t width, uint32_t height, PngRowSource rows, void* rowContext, int bits);

// Adds to `palette` every colour of the rows (8-bit RGB or RGBA, as `layout` says) that it lacks,
// in the order they first come; false when more than 256 entries would be needed.
bool CompletePalette(const PngLayout& layout, PngRowSource rows, void* rowContext, std::vector<uint8_t>* palette);

// Fast: every row filtered Up, libdeflate's level 1, bands of rows compressed on up to four
// threads. Standard: each row's filter chosen as the one of least entropy, level 6, on every
// core. Smallest: the same filters at level 12, on every core. Palette indices and greys of
// fewer than 8 bits are not filtered. Rows are still asked for, and bytes handed on, on the
// calling thread.
enum class PngEffort { Fast, Standard, Smallest };

// Writes a whole PNG: signature, header, the chunks before the image data, the image data,
// the chunks after it, end. False when the sink refused or memory ran out, or for a layout out of
// the ranges above or a chunk type that is not four letters of an ancillary chunk. The image
// data is deflated on up to mostThreads threads (0: as many as the effort gains from). At the
// standard effort with an imageDataGoal (in bytes, the zlib stream's), the image data is held
// back in memory, and where it would come out larger than the goal, it is written at the
// smallest effort instead: the rows are then asked for a second time from the first.
bool WritePng(const PngLayout& layout, PngRowSource rows, void* rowContext,
              const PngChunks& chunks, PngEffort effort, ByteSink sink,
              void* sinkContext, unsigned mostThreads = 0, uint64_t imageDataGoal = 0);
