// Any bytes as a PNG: no crash, and every chunk returned is a copy of bytes of the input that
// stand inside it, in file order, once each, and valid beside the output's pixels; those rewritten
// for the output's layout (bKGD, sBIT) have its channels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "host/fuzz/png_fuzz_crcs.h"
#include "host/formats/png/png_codec.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Where a chunk of this type and data stands in the input at or after `from`, or SIZE_MAX.
size_t FindChunk(const uint8_t* file, size_t size, size_t from, const PngChunk& c) {
  size_t need = 8 + c.data.size();
  for (size_t pos = from; pos + need <= size; ++pos) {
    if (std::memcmp(file + pos + 4, c.type.data(), 4) != 0) continue;
    uint32_t length = uint32_t{file[pos]} << 24 | uint32_t{file[pos + 1]} << 16 | uint32_t{file[pos + 2]} << 8 | file[pos + 3];
    if (length == c.data.size() && (c.data.empty() || std::memcmp(file + pos + 8, c.data.data(), c.data.size()) == 0))
      return pos;
  }
  return SIZE_MAX;
}


// Rewritten for the output's layout (bKGD, sBIT), or kept only beside pixels of the profile's own
// grey or colour (iCCP).
bool DependsOnLayout(const std::string& type) { return type == "bKGD" || type == "sBIT" || type == "iCCP"; }

bool SameApartFromTheLayoutsOwn(const std::vector<PngChunk>& a, const std::vector<PngChunk>& b) {
  std::vector<const PngChunk*> x, y;
  for (const PngChunk& c : a) if (!DependsOnLayout(c.type)) x.push_back(&c);
  for (const PngChunk& c : b) if (!DependsOnLayout(c.type)) y.push_back(&c);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i]->type != y[i]->type || x[i]->data != y[i]->data || x[i]->afterImageData != y[i]->afterImageData) return false;
  }
  return true;
}

// The list's chunks each on its own, as the checks below compare them.
std::vector<PngChunk> Owned(const PngChunks& list) {
  std::vector<PngChunk> chunks;
  for (const PngChunkView c : list) chunks.push_back(PngChunk{NameOf(c.type), BytesOf(c), c.afterImageData});
  return chunks;
}

void CheckOne(const uint8_t* data, size_t size) {
  PngChunks list;
  std::vector<std::string> dropped;
  bool ok = ReadPngMetadataChunks(data, size, &list, &dropped);
  const std::vector<PngChunk> chunks = Owned(list);
  PngLayout layout;
  Check(ReadPngLayout(data, size, &layout) == ok);
  if (!ok) {
    Check(chunks.empty() && dropped.empty());
    return;
  }
  Check(layout.width > 0 && layout.height > 0 && (layout.bitDepth == 8 || layout.bitDepth == 16));
  Check(layout.channels >= 1 && layout.channels <= 4);
  size_t from = 8;
  bool after = false;
  for (const PngChunk& c : chunks) {
    Check(c.type.size() == 4 && c.type != "IHDR" && c.type != "IDAT" && c.type != "IEND");
    Check(!after || c.afterImageData);  // once after the image data, always after
    after = c.afterImageData;
    if (c.type == "bKGD") {  // rewritten, not copied: two bytes a sample at the output's layout
      Check(c.data.size() == (layout.channels <= 2 ? 2u : 6u));
      continue;
    }
    if (c.type == "sBIT") {  // rewritten: one byte a channel of the output, none beyond its depth
      Check(c.data.size() == size_t(layout.channels));
      for (uint8_t bits : c.data) Check(bits >= 1 && bits <= layout.bitDepth);
      continue;
    }
    Check(IsValidPngChunkFor(ViewOf(c), layout.channels));
    size_t at = FindChunk(data, size, from, c);
    Check(at != SIZE_MAX);
    from = at + 12 + c.data.size();
  }
  // Any output layout reads the same file the same way, but for the background colour.
  for (int depth : {8, 16}) {
    for (int channels = 1; channels <= 4; ++channels) {
      PngChunks otherList;
      std::vector<std::string> otherDropped;
      Check(ReadPngMetadataChunks(data, size, depth, channels, &otherList, &otherDropped));
      const std::vector<PngChunk> other = Owned(otherList);
      Check(SameApartFromTheLayoutsOwn(chunks, other));
      for (const PngChunk& c : other) {
        if (c.type == "sBIT") Check(c.data.size() == size_t(channels));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckWithAndWithoutRightCrcs(&CheckOne, data, size);
  return 0;
}
