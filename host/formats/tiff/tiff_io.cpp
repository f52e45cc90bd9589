// libtiff's client callbacks over memory and over a sink, and its messages kept per handle.
#include "host/formats/tiff/tiff_io.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Backs libtiff handles with the host's own storage. OpenMemory and OpenSink reset one TiffStream
// and pass its address to libtiff, both as the client handle and as the error handler's data, and
// the callbacks that need state find it there. Reads copy from or map the caller's bytes; writes
// go to the sink at absolute offsets, so position and size are tracked here. A refused sink call
// sets a flag that lasts until the next open, and Close reports it after libtiff's last writes.
TiffStream* StreamOf(thandle_t handle) { return static_cast<TiffStream*>(handle); }

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size) {
  TiffStream* s = StreamOf(handle);
  if (size <= 0 || s->position >= s->size) return 0;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), s->size - s->position);
  std::memcpy(buffer, s->bytes + s->position, static_cast<size_t>(count));
  s->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
  TiffStream* s = StreamOf(handle);
  uint64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->size : 0;
  // Offsets are unsigned; a seek before the start cannot be asked for.
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  // The position may pass the end without changing the size: a read there gives 0 bytes, and a
  // write there through VectorWriteAt fills the gap with zeros.
  s->position = base + offset;
  return s->position;
}

// The bytes or the sink belong to the caller, so closing the handle releases neither.
int CloseNothing(thandle_t) { return 0; }
toff_t SizeOf(thandle_t handle) { return StreamOf(handle)->size; }

// The file's bytes are in memory already: libtiff reads strips from them without a copy.
int MapMemory(thandle_t handle, void** base, toff_t* size) {
  TiffStream* s = StreamOf(handle);
  *base = const_cast<uint8_t*>(s->bytes);
  *size = s->size;
  return 1;
}
void UnmapNothing(thandle_t, void*, toff_t) {}
// Returning 0 says that no mapping exists, so libtiff goes through ReadSink when it reads the
// output back.
int MapNothing(thandle_t, void**, toff_t*) { return 0; }

tmsize_t ReadSink(thandle_t handle, void* buffer, tmsize_t size) {
  TiffStream* s = StreamOf(handle);
  if (size <= 0 || s->position >= s->size) return 0;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), s->size - s->position);
  if (!s->sink.readAt(s->sink.context, s->position, static_cast<uint8_t*>(buffer), static_cast<size_t>(count))) {
    s->failed = true;
    return -1;
  }
  s->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteSink(thandle_t handle, void* buffer, tmsize_t size) {
  TiffStream* s = StreamOf(handle);
  // One refusal makes each later write fail too, so nothing is written after a hole the sink left.
  if (size < 0 || s->failed) return -1;
  if (!s->sink.writeAt(s->sink.context, s->position, static_cast<const uint8_t*>(buffer), static_cast<size_t>(size))) {
    s->failed = true;
    return -1;
  }
  s->position += static_cast<uint64_t>(size);
  // A patch behind the end must not shrink the file: with 1000 bytes written, 4 bytes put at
  // offset 4 move the position to 8 and leave the size at 1000.
  s->size = std::max(s->size, s->position);
  return size;
}

int KeepError(TIFF*, void* user, const char* module, const char* format, va_list ap) {
  TiffStream* s = static_cast<TiffStream*>(user);
  // Later errors tend to follow from the first, so they are dropped. The ": " joined in below
  // makes the kept text non-empty even for a blank message, which HadError relies on.
  if (s->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, ap);
    s->error = std::string(module != nullptr ? module : "libtiff") + ": " + text;
  }
  return 1;  // handled: nothing reaches libtiff's global handler, which prints
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Messages raised before a handle exists go to the global handlers: those print nothing either.
void SilenceGlobalHandlers() {
  // The static's initialiser runs once, even when several decoding threads open their handles at
  // the same moment.
  static const bool silenced = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)silenced;
}

// libtiff takes over the settings while opening, so the options can be freed when either open
// returns, early returns included.
struct Options {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  ~Options() { TIFFOpenOptionsFree(options); }
};

bool VectorWriteAt(void* context, uint64_t offset, const uint8_t* bytes, size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  // Keeps offset + count from wrapping, which would pass the size test below and copy outside the
  // vector.
  if (offset > SIZE_MAX - count) return false;
  // Grows only: in a vector of 100 bytes, 8 bytes at 96 make it 104, while 4 bytes at 4 overwrite
  // in place.
  if (out->size() < offset + count) out->resize(static_cast<size_t>(offset + count));
  std::copy(bytes, bytes + count, out->begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

bool VectorReadAt(void* context, uint64_t offset, uint8_t* bytes, size_t count) {
  auto* in = static_cast<std::vector<uint8_t>*>(context);
  if (offset > in->size() || count > in->size() - offset) return false;
  std::copy(in->begin() + static_cast<std::ptrdiff_t>(offset),
            in->begin() + static_cast<std::ptrdiff_t>(offset + count), bytes);
  return true;
}

}  // namespace

TiffHandle::~TiffHandle() { Close(); }

bool TiffHandle::Close() {
  if (tif_ == nullptr) return !stream_.failed;
  // Closing can still call WriteSink, so the flag is read only afterwards. Clearing the pointer
  // next lets the destructor follow an explicit Close without closing twice.
  TIFFClose(tif_);
  tif_ = nullptr;
  return !stream_.failed;
}

bool TiffHandle::OpenMemory(const uint8_t* bytes, size_t size, uint64_t maxAlloc) {
  SilenceGlobalHandlers();
  stream_ = TiffStream{};
  stream_.bytes = bytes;
  stream_.size = size;
  Options o;
  if (o.options == nullptr) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(o.options, &KeepError, &stream_);
  TIFFOpenOptionsSetWarningHandlerExtR(o.options, &IgnoreWarning, &stream_);
  if (maxAlloc != 0) {
    // tmsize_t is signed, so a larger limit is capped first; it would otherwise turn negative.
    TIFFOpenOptionsSetMaxSingleMemAlloc(o.options, static_cast<tmsize_t>(std::min<uint64_t>(maxAlloc, INT64_MAX)));
  }
  tif_ = TIFFClientOpenExt("input", "r", &stream_, &ReadMemory, &RefuseWrite, &Seek, &CloseNothing, &SizeOf,
                           &MapMemory, &UnmapNothing, o.options);
  return tif_ != nullptr;
}

bool TiffHandle::OpenSink(const TiffSink& sink, bool bigTiff, bool bigEndian) {
  SilenceGlobalHandlers();
  stream_ = TiffStream{};
  stream_.sink = sink;
  Options o;
  if (o.options == nullptr) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(o.options, &KeepError, &stream_);
  TIFFOpenOptionsSetWarningHandlerExtR(o.options, &IgnoreWarning, &stream_);
  // Both options together give "w8b"; without the "b" libtiff writes in the machine's order.
  const std::string mode = std::string("w") + (bigTiff ? "8" : "") + (bigEndian ? "b" : "");
  tif_ = TIFFClientOpenExt("output", mode.c_str(), &stream_, &ReadSink, &WriteSink, &Seek, &CloseNothing,
                           &SizeOf, &MapNothing, &UnmapNothing, o.options);
  return tif_ != nullptr;
}

TiffSink VectorSink(std::vector<uint8_t>* out) {
  TiffSink sink;
  sink.context = out;
  sink.writeAt = &VectorWriteAt;
  sink.readAt = &VectorReadAt;
  return sink;
}
