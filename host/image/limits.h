// What a decoder may take for one page's pixels, checked against the header's claim before any
// pixel memory is taken: the claim must fit the limit and what the file's own data could hold.
#pragma once
#include <cstdint>

// Asked by a decoder between pieces of its work (rows, strips, the library's steps through a
// JPEG's scans): true ends the decode as Stopped, so that a stop takes effect during a long
// decode and not only once writing begins. May be asked from several threads at once. Plain
// data, so that the library's structs that hold it are still cleared as bytes.
struct StopCheck {
  bool (*asked)(void* context);  // nullptr: never
  void* context;
};
bool StopAsked(const StopCheck& stop);

struct ImageLimits {
  uint64_t maxPixelBytes = 0;  // decoded bytes of one page; 0: none beyond what can be addressed
  // How many times over its picture a JPEG's scans may go (the decoder's work is the blocks each
  // scan covers); 0: kDefaultScanPasses.
  uint32_t maxScanPasses = 0;
  StopCheck stop{};
};

// A baseline JPEG goes over its picture once, the usual progressive scripts 5 to 20 times; a
// hostile file of a few kilobytes can ask for thousands.
const uint32_t kDefaultScanPasses = 100;
uint32_t ScanPassesAllowed(const ImageLimits& limits);

enum class ClaimVerdict {
  Fits,
  BeyondFile,   // more pixels than the file's data could code: a bomb or a damaged header
  BeyondLimit,  // within the file's means, but over the limit
};

// pixelBytes: what the decoded page takes. dataBytes: the bytes the file holds for it.
// mostPerByte: the most decoded bytes one coded byte can give in its format's coding (PNG's
// Deflate: 1032; uncompressed: 1), so that dataBytes x mostPerByte bounds any honest claim.
ClaimVerdict CheckClaim(uint64_t pixelBytes, uint64_t dataBytes, uint64_t mostPerByte, const ImageLimits& limits);
