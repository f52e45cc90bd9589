// The codecs behind a command line, for codec_oracle_check.sh to hold against ImageMagick:
//   codec_tool jpeg-info FILE...        one line each: FILE QUALITY COMPONENTS SUBSAMPLING ADOBE SEGMENTS
//   codec_tool png-rewrite IN OUT fast|smallest < RAW
//   codec_tool jpeg-decode IN OUT.pnm         the pixels as the host decodes them, PGM or PPM
//   codec_tool jpeg-frame IN OUT INSET_X INSET_Y THICKNESS   a frame of 200/30/90 drawn in IN's
//                                             coefficients; prints the blocks re-encoded and the time
// png-rewrite writes the raw samples on standard input (PNG order, 16-bit big-endian) as OUT in
// IN's decoded layout, with IN's chunks, and prints the names of the chunks it dropped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host/formats/jpeg/jpeg_decoder.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_coefficient_framing.h"
#include "host/formats/png/png_codec.h"

namespace {

// False only when the file cannot be opened. An empty file gives true and no bytes, so refusing it
// is left to the reader called next.
bool ReadWhole(const char* path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The default keeps the field filled, so a line has as many fields for an unlisted subsampling as
// for "420".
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

// A refused file sets the exit code to 1 but does not end the loop, so each path gets its line, in
// the order given.
int JpegInfoCommand(int count, char** paths) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> bytes;
    JpegInfo info;
    if (!ReadWhole(paths[i], &bytes) || ReadJpegInfo(bytes.data(), bytes.size(), &info) != DecodeStatus::Decoded) {
      std::printf("%s refused\n", paths[i]);
      status = 1;
      continue;
    }
    std::printf("%s %d %d %s %d %zu\n", paths[i], info.quality, info.components, SubsamplingName(info.subsampling),
                info.adobe ? 1 : 0, info.segments.size());
  }
  return status;
}

// Rows lie back to back without padding: row y starts at y * rowBytes.
struct Rows {
  std::vector<uint8_t> pixels;
  size_t rowBytes;
};
// WritePng gets this with a Rows as its context. Nothing here checks the row against the buffer;
// the size test in PngRewriteCommand is what keeps the copy inside it.
void RowFrom(void* context, uint32_t row, uint8_t* out) {
  auto* r = static_cast<Rows*>(context);
  std::memcpy(out, r->pixels.data() + row * r->rowBytes, r->rowBytes);
}
// A short write, as on a full disk, gives false.
bool ToFile(void* context, const uint8_t* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, static_cast<FILE*>(context)) == count;
}

int PngRewriteCommand(const char* in, const char* out, const char* effort) {
  std::vector<uint8_t> file;
  PngLayout layout;
  PngChunks chunks;
  std::vector<std::string> dropped;
  if (!ReadWhole(in, &file) || !ReadPngLayout(file.data(), file.size(), &layout) ||
      !ReadPngMetadataChunks(file.data(), file.size(), &chunks, &dropped)) {
    std::fprintf(stderr, "%s: not a PNG\n", in);
    return 1;
  }
  Rows rows;
  // Widening the width first makes the whole product size_t. 10 pixels of 3 channels at 16 bits
  // take 10 * 3 * 16 / 8 = 60 bytes.
  rows.rowBytes = size_t{layout.width} * layout.channels * layout.bitDepth / 8;
  // Stream buffer iterators skip no whitespace, so sample bytes such as 0x20 or 0x0A arrive
  // intact.
  rows.pixels.assign(std::istreambuf_iterator<char>(std::cin.rdbuf()), std::istreambuf_iterator<char>());
  // The size must match exactly, before OUT is opened: a mismatch leaves an existing OUT
  // untouched.
  if (rows.pixels.size() != rows.rowBytes * layout.height) {
    std::fprintf(stderr, "%zu bytes of samples, %zu expected\n", rows.pixels.size(), rows.rowBytes * layout.height);
    return 1;
  }
  FILE* f = std::fopen(out, "wb");
  if (f == nullptr) return 1;
  // Any effort word but "smallest" means Fast.
  bool ok = WritePng(layout, RowFrom, &rows, chunks,
                     std::strcmp(effort, "smallest") == 0 ? PngEffort::Smallest : PngEffort::Fast, ToFile, f);
  // fclose stands first so that it runs even after a failed write; it also reports errors in
  // flushing the last buffered bytes.
  ok = std::fclose(f) == 0 && ok;
  for (const std::string& d : dropped) std::printf("%s\n", d.c_str());
  return ok ? 0 : 1;
}

int JpegDecodeCommand(const char* in, const char* out) {
  std::vector<uint8_t> file;
  HostImage image;
  std::string detail;
  if (!ReadWhole(in, &file) || DecodeJpeg(file.data(), file.size(), ImageLimits{}, &image, &detail) != DecodeStatus::Decoded) {
    std::fprintf(stderr, "%s: not decoded %s\n", in, detail.c_str());
    return 1;
  }
  FILE* f = std::fopen(out, "wb");
  if (f == nullptr) return 1;
  // Only Grey8 goes out as P5, one byte a pixel; other layouts become P6 with three.
  const bool grey = image.layout == SampleLayout::Grey8;
  std::fprintf(f, "P%c\n%d %d\n255\n", grey ? '5' : '6', image.width, image.height);
  std::vector<uint8_t> row(size_t(image.width) * (grey ? 1 : 3));
  for (int32_t y = 0; y < image.height; ++y) {
    // One byte a sample matches the header's maximum of 255. The first false asks for red first,
    // as PPM has it: a stored Bgr8 pixel 1, 2, 3 is written 3, 2, 1.
    ConvertRow(image, y, RowFormat{grey ? 1 : 3, 1, false, false}, row.data());
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

// args begins at IN, so OUT is args[1] and the three numbers are args[2] to args[4].
int JpegFrameCommand(char** args) {
  std::vector<uint8_t> file;
  JpegInfo info;
  if (!ReadWhole(args[0], &file) || ReadJpegInfo(file.data(), file.size(), &info) != DecodeStatus::Decoded) return 1;
  const int32_t w = int32_t(info.width), h = int32_t(info.height);
  const int32_t x = std::atoi(args[2]), y = std::atoi(args[3]), t = std::atoi(args[4]);
  PaintedPicture paint;
  BeginPainting(&paint, w, h);
  std::vector<uint8_t> line;
  // Blue first, so this is red 200, green 30, blue 90. One line as wide as the picture serves
  // every run, since all its pixels are alike.
  for (int32_t i = 0; i < w; ++i) line.insert(line.end(), {90, 30, 200});
  // Run ends are inclusive. For 100 x 80 with insets 10 and 5 and thickness 3, rows 5 to 74 are
  // visited: 5 to 7 and 72 to 74 are painted from column 10 to 89, the rest only at 10 to 12 and
  // 87 to 89.
  for (int32_t row = y; row < h - y; ++row) {
    if (row < y + t || row >= h - y - t) RecordRun(&paint, row, x, w - x - 1, line.data());
    RecordRun(&paint, row, x, x + t - 1, line.data());
    RecordRun(&paint, row, w - x - t, w - x - 1, line.data());
  }
  // Started after reading and painting, so the time covers the framing call alone.
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> out;
  CoefficientFraming framing;
  DecodeStatus status = FrameJpegCoefficients(file.data(), file.size(), ImageLimits{}, paint, info.segments, 0, &out, &framing);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("status %d, %llu of %llu blocks re-encoded, %.3f s\n", int(status),
              static_cast<unsigned long long>(framing.reencoded), static_cast<unsigned long long>(framing.blocks), seconds);
  // The status line is already printed by now, and a failed framing returns before OUT is opened.
  if (status != DecodeStatus::Decoded) return 1;
  std::ofstream f(args[1], std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return f ? 0 : 1;
}

}  // namespace

// Each argc test comes before its strcmp, so argv[1] is read only when it exists.
int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "jpeg-info") == 0) return JpegInfoCommand(argc - 2, argv + 2);
  if (argc == 5 && std::strcmp(argv[1], "png-rewrite") == 0) return PngRewriteCommand(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "jpeg-decode") == 0) return JpegDecodeCommand(argv[2], argv[3]);
  if (argc == 7 && std::strcmp(argv[1], "jpeg-frame") == 0) return JpegFrameCommand(argv + 2);
  std::fprintf(stderr,
               "usage: codec_tool jpeg-info FILE... | png-rewrite IN OUT fast|smallest < RAW | jpeg-decode IN OUT.pnm | jpeg-frame IN OUT X Y T\n");
  // 2 marks a wrong command line, apart from the 1 of a command that failed.
  return 2;
}
