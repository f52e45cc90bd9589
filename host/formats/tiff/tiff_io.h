// libtiff handles over the host's own bytes: a file read from memory, a file written through a
// seekable sink, each closed on scope exit; libtiff's errors are kept as text, never printed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct tiff;

// Where a written TIFF goes: libtiff appends mostly, but patches a directory link now and then
// and reads a directory's entry count back, so the sink is seekable and readable.
struct TiffSink {
  void* context = nullptr;
  bool (*writeAt)(void* context, uint64_t offset, const uint8_t* bytes, size_t count) = nullptr;
  bool (*readAt)(void* context, uint64_t offset, uint8_t* bytes, size_t count) = nullptr;
};

// The state libtiff's callbacks work on; it lives as long as the handle.
struct TiffStream {
  const uint8_t* bytes = nullptr;  // reading: the file
  uint64_t size = 0;               // reading: the file's size; writing: the end written so far
  uint64_t position = 0;
  TiffSink sink;                   // writing
  bool failed = false;             // the sink refused bytes
  std::string error;               // libtiff's first error
};

class TiffHandle {
 public:
  TiffHandle() = default;
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;
  ~TiffHandle();
  tiff* get() const { return tif_; }
  // Whether libtiff reported an error since it opened (its first one is error()).
  bool HadError() const { return !stream_.error.empty(); }
  const std::string& Error() const { return stream_.error; }
  bool SinkFailed() const { return stream_.failed; }
  // Writing: the bytes written so far (after Close, the file's size).
  uint64_t Written() const { return stream_.size; }
  // Closes, flushing what libtiff still holds; false when that write failed.
  bool Close();

  // Opens the bytes (which must outlive the handle) for reading; no single allocation of libtiff
  // beyond maxAlloc (0: libtiff's own default).
  bool OpenMemory(const uint8_t* bytes, size_t size, uint64_t maxAlloc);
  // Opens a new file over the sink for writing; BigTIFF when asked, in the machine's byte order
  // unless big-endian is asked.
  bool OpenSink(const TiffSink& sink, bool bigTiff, bool bigEndian = false);

 private:
  tiff* tif_ = nullptr;
  TiffStream stream_;
};

// A sink into a vector, for files made in memory.
TiffSink VectorSink(std::vector<uint8_t>* out);
