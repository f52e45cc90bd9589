// The decoder's rows handed to the encoder through a ring of rows and two counts under a lock, of
// the rows decoded and of those the encoder is done with: each side waits only for the other to
// catch up, and no picture is held whole.
#include "host/formats/jpeg/jpeg_reencode.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "host/formats/jpeg/jpeg_decoder.h"

namespace {

// Rows in the ring: more than the decoder's rows a telling, so that neither waits on the other.
const uint32_t kRingRows = 64;

struct Stream {
  const PaintedPicture* paint;
  uint32_t width, height;  // the encoding's
  SampleLayout layout;     // the encoding's rows
  size_t rowBytes;
  HostImage image;            // the decoded picture's size and layout
  std::vector<uint8_t> ring;  // kRingRows rows, row r at r % kRingRows
  std::vector<uint8_t> spare;  // where rows go once the encoder stopped
  std::mutex lock;
  std::condition_variable wake;
  uint32_t decoded = 0;
  uint32_t consumed = 0;       // rows the encoder is done with
  bool ended = false;          // the decoder returned
  bool encoderEnded = false;
  bool fits = true;            // the decoded picture is the one the encoding was made for
};

// Whether the decoded picture, as its header gave it, is the one the encoding was made for.
bool Fits(const HostImage& image, uint32_t width, uint32_t height, SampleLayout layout) {
  return uint32_t(image.width) == width && uint32_t(image.height) == height && image.layout == layout;
}

uint8_t* RowFor(void* context, uint32_t row) {
  auto* stream = static_cast<Stream*>(context);
  std::unique_lock<std::mutex> hold(stream->lock);
  if (row == 0) stream->fits = Fits(stream->image, stream->width, stream->height, stream->layout);
  stream->wake.wait(hold, [&] { return row < stream->consumed + kRingRows || stream->encoderEnded; });
  if (stream->encoderEnded || !stream->fits) return stream->spare.data();
  return stream->ring.data() + size_t{row % kRingRows} * stream->rowBytes;
}

void RowsDecoded(void* context, uint32_t rows) {
  auto* stream = static_cast<Stream*>(context);
  std::lock_guard<std::mutex> hold(stream->lock);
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
    stream->consumed = row;  // the rows before it are in the encoder's own buffers
    stream->wake.notify_all();
    stream->wake.wait(hold, [&] { return stream->decoded > row || stream->ended; });
    if (stream->decoded <= row || !stream->fits) {
      std::memset(scratch, 0, stream->rowBytes);
      return scratch;
    }
  }
  uint8_t* pixels = stream->ring.data() + size_t{row % kRingRows} * stream->rowBytes;
  PaintRow(*stream->paint, row, stream->layout, pixels);
  return pixels;
}

struct DecodingResult {
  DecodeStatus status = DecodeStatus::Damaged;
  std::string detail;
  long warnings = 0;
};

void DecodeInto(Stream* stream, const uint8_t* file, size_t size, const ImageLimits& limits, DecodingResult* result) {
  try {
    result->status = DecodeJpegTelling(file, size, limits, &stream->image, &result->detail, &result->warnings,
                                       DecodedRows{&RowFor, &RowsDecoded, stream});
  } catch (const std::bad_alloc&) {
    result->status = DecodeStatus::OutOfMemory;
  }
  std::lock_guard<std::mutex> hold(stream->lock);
  stream->ended = true;
  stream->wake.notify_all();
}

// The picture decoded whole, then each row painted as the encoder asks for it.
struct Painted {
  const PaintedPicture* paint;
  HostImage* image;
};

const uint8_t* PaintedRow(void* context, uint32_t row, uint8_t*) {
  auto* painted = static_cast<Painted*>(context);
  uint8_t* pixels = painted->image->Row(int32_t(row));
  PaintRow(*painted->paint, row, painted->image->layout, pixels);
  return pixels;
}

DecodeStatus InTurn(const uint8_t* file, size_t size, const ImageLimits& limits, const PaintedPicture& paint,
                  const JpegEncoding& encoding, std::vector<uint8_t>* out, std::string* detail, long* warnings) {
  HostImage image;
  const DecodeStatus decoded = DecodeJpeg(file, size, limits, &image, detail, warnings);
  if (decoded != DecodeStatus::Decoded) return decoded;
  if (!Fits(image, encoding.width, encoding.height, encoding.components == 1 ? SampleLayout::Grey8 : SampleLayout::Bgr8)) {
    return DecodeStatus::Unsupported;
  }
  Painted painted{&paint, &image};
  return WriteJpeg(encoding, &PaintedRow, &painted, out) == DecodeStatus::Decoded ? DecodeStatus::Decoded : DecodeStatus::OutOfMemory;
}

// Joined however the encoding ends.
struct Decoder {
  std::thread thread;
  ~Decoder() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

DecodeStatus ReencodeJpeg(const uint8_t* file, size_t size, const ImageLimits& limits, const PaintedPicture& paint,
                        const JpegEncoding& encoding, unsigned threads, std::vector<uint8_t>* out, std::string* detail,
                        long* warnings) {
  out->clear();
  detail->clear();
  *warnings = 0;
  if (encoding.components != 1 && encoding.components != 3) return DecodeStatus::Unsupported;
  if (encoding.components == 1 && !paint.grey) return DecodeStatus::Unsupported;
  if (encoding.components == 3 && !encoding.blueFirst) return DecodeStatus::Unsupported;
  Stream stream;
  stream.paint = &paint;
  stream.width = encoding.width;
  stream.height = encoding.height;
  stream.layout = encoding.components == 1 ? SampleLayout::Grey8 : SampleLayout::Bgr8;
  stream.rowBytes = size_t{encoding.width} * size_t(encoding.components);
  stream.ring.resize(stream.rowBytes * kRingRows);
  stream.spare.resize(stream.rowBytes);
  DecodingResult decoding;
  DecodeStatus encoded = DecodeStatus::Damaged;
  {
    Decoder decoder;
    if (threads != 1) {
      try {
        decoder.thread = std::thread(DecodeInto, &stream, file, size, limits, &decoding);
      } catch (const std::system_error&) {
      }
    }
    if (!decoder.thread.joinable()) return InTurn(file, size, limits, paint, encoding, out, detail, warnings);
    encoded = WriteJpeg(encoding, &StreamedRow, &stream, out);
    std::lock_guard<std::mutex> hold(stream.lock);
    stream.encoderEnded = true;
    stream.wake.notify_all();
  }
  *detail = decoding.detail;
  *warnings = decoding.warnings;
  // The encoding's sizes fit and its segments are whole ones: only memory can fail it.
  if (encoded != DecodeStatus::Decoded) encoded = DecodeStatus::OutOfMemory;
  DecodeStatus status = decoding.status != DecodeStatus::Decoded ? decoding.status : !stream.fits ? DecodeStatus::Unsupported : encoded;
  if (status != DecodeStatus::Decoded) out->clear();
  return status;
}
