// Any bytes as a JPEG, through libjpeg-turbo and the host's handling of it: no crash, no leak, a
// bounded time; the segments read are whole APPn/COM segments found in the input in order; a
// stated resolution is positive; a file whose header reads decodes into an image of that
// header's size or fails with a status; one framed in its coefficients reads back, framing it
// again changes nothing, and threads beside the decoder give the same bytes; encoded whole beside
// its decoding it reads back. The bytes are also read as one EXIF segment.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/formats/jpeg/jpeg_decoder.h"
#include "host/formats/jpeg/jpeg_end.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_lossless.h"
#include "host/formats/jpeg/jpeg_reencode.h"
#include "host/formats/jpeg/jpeg_resolution.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool condition) {
  if (!condition) std::abort();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes input(data, data + size);
  JpegInfo info;
  std::string detail;
  DecodeStatus read = ReadJpegInfo(data, size, &info, &detail);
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
  // Decoded within 16 MiB of pixels, so that a run stays quick.
  ImageLimits limits;
  limits.maxPixelBytes = 16u << 20;
  HostImage image;
  DecodeStatus decoded = DecodeJpeg(data, size, limits, &image, &detail);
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
  Check(FrameJpegCoefficients(once.data(), once.size(), limits, paint, written.segments, 1, &twice, &framing) == DecodeStatus::Decoded);
  Check(twice == once);
  Check(FrameJpegCoefficients(data, size, limits, paint, info.segments, 3, &threaded, &framing) == DecodeStatus::Decoded);
  Check(threaded == once);
  return 0;
}
