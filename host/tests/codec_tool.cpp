// The codecs behind a command line, for codec_oracle_check.sh to hold against ImageMagick:
//   codec_tool jpeg-info FILE...        one line each: FILE QUALITY COMPONENTS SUBSAMPLING ADOBE SEGMENTS
//   codec_tool jpeg-replace FROM INTO OUT     INTO with FROM's application segments
//   codec_tool png-rewrite IN OUT fast|smallest < RAW
//   codec_tool jpeg-encode IN.pnm OUT QUALITY 444|422|420|440 DPI
// png-rewrite writes the raw samples on standard input (PNG order, 16-bit big-endian) as OUT in
// IN's decoded layout, with IN's chunks, and prints the names of the chunks it dropped.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host/jpeg_encoder.h"
#include "host/jpeg_markers.h"
#include "host/png_codec.h"

namespace {

bool ReadWhole(const char* path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

const char* SubsamplingName(ChromaSubsampling s) {
  switch (s) {
    case ChromaSubsampling::None444: return "444";
    case ChromaSubsampling::Half422: return "422";
    case ChromaSubsampling::Quarter420: return "420";
    case ChromaSubsampling::Half440: return "440";
    case ChromaSubsampling::Quarter411: return "411";
    default: return "other";
  }
}

int JpegInfoCommand(int count, char** paths) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> bytes;
    JpegInfo info;
    if (!ReadWhole(paths[i], &bytes) || !ReadJpegInfo(bytes.data(), bytes.size(), &info)) {
      std::printf("%s refused\n", paths[i]);
      status = 1;
      continue;
    }
    std::printf("%s %d %d %s %d %zu\n", paths[i], info.quality, info.components, SubsamplingName(info.subsampling),
                info.adobeInverted ? 1 : 0, info.segments.size());
  }
  return status;
}

int JpegReplaceCommand(const char* from, const char* into, const char* out) {
  std::vector<uint8_t> source, encoded, result;
  JpegInfo info;
  if (!ReadWhole(from, &source) || !ReadWhole(into, &encoded) ||
      !ReadJpegInfo(source.data(), source.size(), &info) || !ReplaceJpegSegments(encoded, info.segments, &result))
    return 1;
  std::ofstream f(out, std::ios::binary);
  f.write(reinterpret_cast<const char*>(result.data()), std::streamsize(result.size()));
  return f ? 0 : 1;
}

struct Rows {
  std::vector<uint8_t> pixels;
  size_t rowBytes;
};
void RowFrom(void* context, uint32_t row, uint8_t* out) {
  auto* r = static_cast<Rows*>(context);
  std::memcpy(out, r->pixels.data() + row * r->rowBytes, r->rowBytes);
}
bool ToFile(void* context, const uint8_t* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, static_cast<FILE*>(context)) == count;
}

int PngRewriteCommand(const char* in, const char* out, const char* effort) {
  std::vector<uint8_t> file;
  PngLayout layout;
  std::vector<PngChunk> chunks;
  std::vector<std::string> dropped;
  if (!ReadWhole(in, &file) || !ReadPngLayout(file.data(), file.size(), &layout) ||
      !ReadPngMetadataChunks(file.data(), file.size(), &chunks, &dropped)) {
    std::fprintf(stderr, "%s: not a PNG\n", in);
    return 1;
  }
  Rows rows;
  rows.rowBytes = size_t{layout.width} * layout.channels * layout.bitDepth / 8;
  rows.pixels.assign(std::istreambuf_iterator<char>(std::cin.rdbuf()), std::istreambuf_iterator<char>());
  if (rows.pixels.size() != rows.rowBytes * layout.height) {
    std::fprintf(stderr, "%zu bytes of samples, %zu expected\n", rows.pixels.size(), rows.rowBytes * layout.height);
    return 1;
  }
  FILE* f = std::fopen(out, "wb");
  if (f == nullptr) return 1;
  bool ok = WritePng(layout, RowFrom, &rows, chunks,
                     std::strcmp(effort, "smallest") == 0 ? PngEffort::Smallest : PngEffort::Fast, ToFile, f);
  ok = std::fclose(f) == 0 && ok;
  for (const std::string& d : dropped) std::printf("%s\n", d.c_str());
  return ok ? 0 : 1;
}

// A binary PGM (P5) or PPM (P6) of 8-bit samples: the header's four words, one white space, rows.
bool ReadPnm(const std::vector<uint8_t>& file, JpegEncoding* e, Rows* rows) {
  std::string header(file.begin(), file.begin() + std::min<size_t>(file.size(), 64));
  char magic[3] = {};
  unsigned width = 0, height = 0, maxValue = 0;
  int used = 0;
  if (std::sscanf(header.c_str(), "%2s %u %u %u%n", magic, &width, &height, &maxValue, &used) != 4 ||
      maxValue != 255 || (std::strcmp(magic, "P5") != 0 && std::strcmp(magic, "P6") != 0))
    return false;
  e->width = width;
  e->height = height;
  e->components = magic[1] == '5' ? 1 : 3;
  rows->rowBytes = size_t{width} * size_t(e->components);
  size_t start = size_t(used) + 1;
  if (file.size() < start + rows->rowBytes * height) return false;
  rows->pixels.assign(file.begin() + long(start), file.begin() + long(start + rows->rowBytes * height));
  return true;
}

int JpegEncodeCommand(char** args) {
  std::vector<uint8_t> file;
  JpegEncoding e;
  Rows rows;
  if (!ReadWhole(args[0], &file) || !ReadPnm(file, &e, &rows)) {
    std::fprintf(stderr, "%s: not an 8-bit binary PGM or PPM\n", args[0]);
    return 1;
  }
  e.quality = std::atoi(args[2]);
  const std::string s = args[3];
  e.subsampling = s == "444"   ? ChromaSubsampling::None444
                  : s == "422" ? ChromaSubsampling::Half422
                  : s == "420" ? ChromaSubsampling::Quarter420
                  : s == "440" ? ChromaSubsampling::Half440
                               : ChromaSubsampling::Other;
  e.dpiX = e.dpiY = uint16_t(std::atoi(args[4]));
  FILE* f = std::fopen(args[1], "wb");
  if (f == nullptr) return 1;
  bool ok = WriteJpeg(e, RowFrom, &rows, ToFile, f);
  ok = std::fclose(f) == 0 && ok;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "jpeg-info") == 0) return JpegInfoCommand(argc - 2, argv + 2);
  if (argc == 5 && std::strcmp(argv[1], "jpeg-replace") == 0) return JpegReplaceCommand(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "png-rewrite") == 0) return PngRewriteCommand(argv[2], argv[3], argv[4]);
  if (argc == 7 && std::strcmp(argv[1], "jpeg-encode") == 0) return JpegEncodeCommand(argv + 2);
  std::fprintf(stderr,
               "usage: codec_tool jpeg-info FILE... | jpeg-replace FROM INTO OUT | png-rewrite IN OUT fast|smallest < RAW"
               " | jpeg-encode IN.pnm OUT QUALITY 444|422|420|440 DPI\n");
  return 2;
}
