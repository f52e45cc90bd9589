// Any bytes as a JPEG, through libjpeg-turbo and the host's handling of it: no crash, no leak, a
// bounded time; the segments read are whole APPn/COM segments found in the input in order, the
// very ones libjpeg itself saves (the host walks them on its own, libjpeg's list being slow); a
// stated resolution is positive; a file whose header reads decodes into an image of that
// header's size or fails with a status; one framed in its coefficients reads back, framing it
// again changes nothing, and threads beside the decoder give the same bytes; encoded whole beside
// its decoding it reads back. The bytes are also read as one EXIF segment.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/formats/jpeg/jpeg_decoder.h"
#include "host/formats/jpeg/jpeg_end.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_library.h"
#include "host/formats/jpeg/jpeg_coefficient_framing.h"
#include "host/formats/jpeg/jpeg_reencode.h"
#include "host/formats/jpeg/jpeg_resolution.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The line of a check that fails is told, so that a finding says which promise it broke.
void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "jpeg_markers_fuzz: the check at line %d failed\n", line);
  std::abort();
}

bool IsApplicationSegment(const Bytes& s) {
  return s.size() >= 4 && s[0] == 0xFF && ((s[1] >= 0xE0 && s[1] <= 0xEF) || s[1] == 0xFE) &&
         size_t(s[2] << 8 | s[3]) == s.size() - 2;
}

// Where `part` occurs in `whole` from `from` on; SIZE_MAX when it does not.
size_t Find(const Bytes& whole, const Bytes& part, size_t from) {
  for (size_t i = from; i + part.size() <= whole.size(); ++i) {
    if (std::equal(part.begin(), part.end(), whole.begin() + static_cast<long>(i))) return i;
  }
  return SIZE_MAX;
}

struct SavingRead {
  jpeg_decompress_struct cinfo;
  JpegTrap trap;
};

bool ReadSaving(SavingRead* r, const uint8_t* data, size_t size) {
  r->cinfo.err = InstallTrap(&r->trap);
  if (setjmp(r->trap.jump)) return false;
  jpeg_create_decompress(&r->cinfo);
  if (!SetMemorySource(&r->cinfo, data, size)) return false;
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&r->cinfo, JPEG_APP0 + m, 0xFFFF);
  jpeg_save_markers(&r->cinfo, JPEG_COM, 0xFFFF);
  return jpeg_read_header(&r->cinfo, TRUE) == JPEG_HEADER_OK;
}

// The segments libjpeg saves up to the first scan, whole; nothing when its header read fails.
std::vector<Bytes> SavedByLibjpeg(const uint8_t* data, size_t size) {
  SavingRead r;
  std::memset(&r, 0, sizeof r);
  std::vector<Bytes> segments;
  if (ReadSaving(&r, data, size)) {
    for (jpeg_saved_marker_ptr m = r.cinfo.marker_list; m != nullptr; m = m->next) {
      Bytes s = {0xFF, uint8_t(m->marker), uint8_t((m->data_length + 2) >> 8), uint8_t(m->data_length + 2)};
      s.insert(s.end(), m->data, m->data + m->data_length);
      segments.push_back(s);
    }
  }
  jpeg_destroy_decompress(&r.cinfo);
  return segments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes input(data, data + size);
  JpegInfo info;
  std::string detail;
  DecodeStatus read = ReadJpegInfo(data, size, &info, &detail);
  Check(info.segments == SavedByLibjpeg(data, size));
  // The first image ends within the file, after its start and its header at least.
  const size_t end = JpegImageEnd(data, size);
  Check(end <= size && (end == size || end >= 4));
  if (read != DecodeStatus::Decoded) {
    Check(info.segments.empty() && info.quality == 0 && info.components == 0);
    Check(read == DecodeStatus::Unsupported || detail.empty());
  } else {
    Check(info.quality >= 0 && info.quality <= 100);
    Check(info.components >= 1 && info.width >= 1 && info.height >= 1);
    size_t at = 0;
    for (const Bytes& s : info.segments) {
      Check(IsApplicationSegment(s));
      at = Find(input, s, at);
      Check(at != SIZE_MAX);
      at += s.size();
    }
  }
  JpegResolution resolution;
  if (StatedJpegResolution(info, &resolution)) {
    Check(resolution.x > 0 && resolution.y > 0 && std::isfinite(resolution.x) && std::isfinite(resolution.y));
  }
  if (ExifResolution(data, size, &resolution)) Check(resolution.x > 0 && resolution.y > 0);
  // Decoded within 16 MiB of pixels, so that a run stays quick; its scans allowed the very passes
  // the walk counts, which the library, counting them its own way as it reads, never goes beyond.
  JpegWalk walk;
  WalkJpeg(data, size, 0, &walk);
  const uint64_t passes = JpegScanPasses(walk);
  ImageLimits limits;
  limits.maxPixelBytes = 16u << 20;
  limits.maxScanPasses = passes >= 1 && passes <= kDefaultScanPasses ? uint32_t(passes) : 0;
  HostImage image;
  DecodeStatus decoded = DecodeJpeg(data, size, limits, &image, &detail);
  Check((decoded == DecodeStatus::BeyondScanLimit) == (passes > kDefaultScanPasses));
  if (decoded == DecodeStatus::Decoded) {
    Check(read == DecodeStatus::Decoded);
    Check(image.width == int32_t(info.width) && image.height == int32_t(info.height));
    Check(image.pixels.size() == image.Stride() * size_t(image.height));
  } else {
    Check(image.pixels.empty());
  }
  if (decoded != DecodeStatus::Decoded || image.width > 256 || image.height > 256) return 0;
  // A frame one pixel in from the edges, two thick, in a colour taken from the input.
  PaintedPicture paint;
  BeginPainting(&paint, image.width, image.height);
  std::vector<uint8_t> line(size_t(image.width) * 3);
  for (size_t i = 0; i < line.size(); ++i) line[i] = data[i % size];
  for (int32_t y = 1; y + 1 < image.height; ++y) {
    if (y < 3 || y + 3 >= image.height) RecordRun(&paint, y, 1, image.width - 2, line.data());
    RecordRun(&paint, y, 1, 2, line.data());
    RecordRun(&paint, y, image.width - 3, image.width - 2, line.data());
  }
  if (image.layout == SampleLayout::Bgr8) {
    JpegEncoding e;
    e.width = info.width, e.height = info.height, e.blueFirst = true, e.restartInterval = info.restartInterval;
    Bytes whole;
    long warnings = 0;
    Check(ReencodeJpeg(data, size, limits, paint, e, 2, &whole, &detail, &warnings) == DecodeStatus::Decoded);
    JpegInfo written;
    Check(ReadJpegInfo(whole.data(), whole.size(), &written) == DecodeStatus::Decoded && written.height == info.height);
  }
  Bytes once, twice, threaded;
  CoefficientFraming framing;
  if (FrameJpegCoefficients(data, size, limits, paint, info.segments, 1, &once, &framing) != DecodeStatus::Decoded) return 0;
  JpegInfo written;
  Check(ReadJpegInfo(once.data(), once.size(), &written) == DecodeStatus::Decoded && written.width == info.width);
  // The output's scans are the library's own progression, held to the usual limit.
  ImageLimits usual = limits;
  usual.maxScanPasses = 0;
  Check(FrameJpegCoefficients(once.data(), once.size(), usual, paint, written.segments, 1, &twice, &framing) == DecodeStatus::Decoded);
  Check(twice == once);
  Check(FrameJpegCoefficients(data, size, limits, paint, info.segments, 3, &threaded, &framing) == DecodeStatus::Decoded);
  Check(threaded == once);
  return 0;
}
