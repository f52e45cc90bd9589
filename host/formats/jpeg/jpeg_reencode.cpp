// The decoder's rows handed to the encoder through a count of rows decoded, under a lock; the
// encoder asks for its rows in order, and waits only for one the decoder has not reached.
#include "host/formats/jpeg/jpeg_reencode.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "host/formats/jpeg/jpeg_decoder.h"

namespace {

struct Stream {
  const PaintedPicture* paint;
  uint32_t width, height;  // the encoding's
  SampleLayout layout;     // the encoding's rows
  size_t rowBytes;
  HostImage image;
  std::mutex lock;
  std::condition_variable wake;
  uint32_t decoded = 0;
  bool ended = false;  // the decoder returned
  bool fits = true;    // the decoded picture is the one the encoding was made for
};

void RowsDecoded(void* context, uint32_t rows) {
  auto* stream = static_cast<Stream*>(context);
  std::lock_guard<std::mutex> hold(stream->lock);
  if (stream->decoded == 0) {
    const HostImage& image = stream->image;
    stream->fits = uint32_t(image.width) == stream->width && uint32_t(image.height) == stream->height &&
                   image.layout == stream->layout;
  }
  stream->decoded = rows;
  stream->wake.notify_all();
}

void PaintRow(const PaintedPicture& paint, uint32_t row, SampleLayout layout, uint8_t* pixels) {
  if (row >= paint.rows.size()) return;
  const bool grey = layout == SampleLayout::Grey8;
  for (const PaintedRun& run : paint.rows[row]) {
    for (int32_t x = run.from; x <= run.to; ++x) {
      if (grey) {
        pixels[x] = run.bgr[0];
      } else {
        std::memcpy(pixels + size_t(x) * 3, run.bgr, 3);
      }
    }
  }
}

// The encoder's row: the decoded one, painted; zeros where the decoding failed or gave another
// picture, whose encoding is then thrown away.
const uint8_t* StreamedRow(void* context, uint32_t row, uint8_t* scratch) {
  auto* stream = static_cast<Stream*>(context);
  {
    std::unique_lock<std::mutex> hold(stream->lock);
    stream->wake.wait(hold, [&] { return stream->decoded > row || stream->ended; });
    if (stream->decoded <= row || !stream->fits) {
      std::memset(scratch, 0, stream->rowBytes);
      return scratch;
    }
  }
  uint8_t* pixels = stream->image.Row(int32_t(row));
  PaintRow(*stream->paint, row, stream->layout, pixels);
  return pixels;
}

struct DecodingResult {
  JpegStatus status = JpegStatus::Damaged;
  std::string detail;
  long warnings = 0;
};

void DecodeInto(Stream* stream, const uint8_t* file, size_t size, const ImageLimits& limits, DecodingResult* result) {
  try {
    result->status = DecodeJpegTelling(file, size, limits, &stream->image, &result->detail, &result->warnings,
                                       DecodedRows{&RowsDecoded, stream});
  } catch (const std::bad_alloc&) {
    result->status = JpegStatus::OutOfMemory;
  }
  std::lock_guard<std::mutex> hold(stream->lock);
  stream->ended = true;
  stream->wake.notify_all();
}

// Joined however the encoding ends.
struct Decoder {
  std::thread thread;
  ~Decoder() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

JpegStatus ReencodeJpeg(const uint8_t* file, size_t size, const ImageLimits& limits, const PaintedPicture& paint,
                        const JpegEncoding& encoding, unsigned threads, std::vector<uint8_t>* out, std::string* detail,
                        long* warnings) {
  out->clear();
  detail->clear();
  *warnings = 0;
  if (encoding.components != 1 && encoding.components != 3) return JpegStatus::Unsupported;
  if (encoding.components == 1 && !paint.grey) return JpegStatus::Unsupported;
  if (encoding.components == 3 && !encoding.blueFirst) return JpegStatus::Unsupported;
  Stream stream;
  stream.paint = &paint;
  stream.width = encoding.width;
  stream.height = encoding.height;
  stream.layout = encoding.components == 1 ? SampleLayout::Grey8 : SampleLayout::Bgr8;
  stream.rowBytes = size_t{encoding.width} * size_t(encoding.components);
  DecodingResult decoding;
  JpegStatus encoded = JpegStatus::Damaged;
  {
    Decoder decoder;
    if (threads != 1) {
      try {
        decoder.thread = std::thread(DecodeInto, &stream, file, size, limits, &decoding);
      } catch (const std::system_error&) {
      }
    }
    if (!decoder.thread.joinable()) DecodeInto(&stream, file, size, limits, &decoding);  // one after the other
    encoded = WriteJpeg(encoding, &StreamedRow, &stream, out);
  }
  *detail = decoding.detail;
  *warnings = decoding.warnings;
  // The encoding's sizes fit and its segments are whole ones: only memory can fail it.
  if (encoded != JpegStatus::Ok) encoded = JpegStatus::OutOfMemory;
  JpegStatus status = decoding.status != JpegStatus::Ok ? decoding.status : !stream.fits ? JpegStatus::Unsupported : encoded;
  if (status != JpegStatus::Ok) out->clear();
  return status;
}
