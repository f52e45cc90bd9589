// libjpeg-turbo's fatal errors and warnings caught at one border: a longjmp back into the small
// C-style function that made the library call, which turns it into a DecodeStatus.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "host/image/decode_status.h"
#include "host/image/limits.h"

// Where a library error lands. The functions that setjmp on `jump` hold no objects with
// destructors, so the longjmp skips nothing.
struct JpegTrap {
  jpeg_error_mgr manager;
  jmp_buf jump;
  int code;           // the library's message code of the error; 0 none
  int parameter;      // its first number (the precision of a 12-bit file)
  long warnings;      // corrupt but decodable data, as the library reports it
  bool beyondScanLimit;  // ended by the limit on the scans' work, not by the library
  bool stopped;          // ended by the limits' stop check
  bool tooManyWarnings;
};

// Sets the trap as the library's error manager of `common`; call before jpeg_create_*.
jpeg_error_mgr* InstallTrap(JpegTrap* trap);

// The status a fatal error caught in `trap` stands for, and what detail names it.
DecodeStatus StatusOfTrap(const JpegTrap& trap, std::string* detail);

// The library reads from memory; it takes the size as an unsigned long, 32 bits on Windows.
bool SetMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size);

// The library writes into the caller's vector, grown as it fills and cut to the bytes written
// once the compressor finishes, so that nothing is copied afterwards; on a longjmp the vector is
// still the caller's, which the library's own memory destination does not promise of its buffer.
struct MemoryDestination {
  jpeg_destination_mgr manager;
  std::vector<uint8_t>* bytes;
};
// `initial`: the bytes to begin with (the output's likely size saves copies as it grows). Throws
// std::bad_alloc as a vector does.
void SetMemoryDestination(j_compress_ptr cinfo, MemoryDestination* destination, std::vector<uint8_t>* bytes,
                          size_t initial);

// A progress monitor that ends the decoding once the scans read have gone over the picture more
// times than the limit allows: the file's own walk says so before decoding, this holds the library
// to it. `then`, when set, is called after the check with `context`: between the decoder's iMCU
// rows.
struct ScanLimit {
  jpeg_progress_mgr manager;
  JpegTrap* trap;
  uint64_t passes;          // allowed
  uint64_t pictureBlocks;   // of every component, once the first scan is read
  uint64_t scanBlocks;      // covered by the scans read so far
  int scansCounted;
  StopCheck stop;
  void (*then)(j_decompress_ptr cinfo, void* context);
  void* context;
};

// Creates the decompressor over the file, its library buffers held to limits.maxPixelBytes (0:
// none) and its scans' work to limits.maxScanPasses, and reads the header; a file whose scans ask
// for more work than that is refused before any of it is read. Call after setjmp on the trap,
// which the decompressor's err already points at.
bool OpenAndReadHeader(j_decompress_ptr cinfo, JpegTrap* trap, ScanLimit* scans, const uint8_t* file, size_t size,
                       const ImageLimits& limits);
