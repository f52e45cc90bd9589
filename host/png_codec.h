// PNG files without Windows: the chunks that carry what is not pixels, read from an input file,
// and a PNG writer on zlib that writes them back beside new pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PngChunk {
  std::string type;  // four letters, e.g. "iCCP", "pHYs", "tEXt", "eXIf"
  std::vector<uint8_t> data;
  bool afterImageData = false;  // stood after the image data in the input
};

// The chunks of an input PNG that describe the image without being its pixels and stay true when
// its pixels are rewritten as 8- or 16-bit grey or colour with or without alpha: colour space,
// profile, resolution, texts, EXIF, times and the like, in file order. A palette-bound chunk is
// converted for a true-colour output where it can be, and named in *dropped where it cannot.
// False when the bytes are not a well-formed PNG.
bool ReadPngMetadataChunks(const uint8_t* file, size_t size, std::vector<PngChunk>* chunks,
                           std::vector<std::string>* dropped);

struct PngLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 8;  // 8 or 16
  int channels = 3;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
};

// Fills one row in PNG's own sample order (R, G, B, A or grey; 16-bit samples big-endian).
using PngRowSource = void (*)(void* context, uint32_t row, uint8_t* pngRow);
// Takes the next bytes of the file; false stops the writing.
using ByteSink = bool (*)(void* context, const uint8_t* bytes, size_t count);

enum class PngEffort { Fast, Smallest };

// Writes a whole PNG: signature, header, the chunks before the image data, the image data,
// the chunks after it, end. False when the sink refused or memory ran out.
bool WritePng(const PngLayout& layout, PngRowSource rows, void* rowContext,
              const std::vector<PngChunk>& chunks, PngEffort effort, ByteSink sink,
              void* sinkContext);
