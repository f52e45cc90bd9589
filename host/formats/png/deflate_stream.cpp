// The join of whole deflate streams, found by zlib's inflate stopping at each block's end.
#include "host/formats/png/deflate_stream.h"

#include <zlib.h>

#include <climits>
#include <new>
#include <vector>

namespace {

struct Inflater {
  z_stream z{};
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&z);
  }
};

// zlib's data_type after inflate stops with Z_BLOCK: the unused bits of the last byte it took,
// whether it is in (or just past) the last block, whether it stands on a block's boundary.
const int kUnusedBits = 7;
const int kInLastBlock = 64;
const int kAtBoundary = 128;

// The bit where the last block's header starts and the bit just past its end, each counted from
// the first byte's lowest bit (deflate fills bytes from their lowest bits).
bool FindLastBlock(const uint8_t* stream, size_t bytes, uint64_t* lastHeader, uint64_t* end) {
  Inflater in;
  if (inflateInit2(&in.z, -15) != Z_OK) throw std::bad_alloc();
  in.open = true;
  in.z.next_in = const_cast<Bytef*>(stream);
  in.z.avail_in = uInt(bytes);
  std::vector<uint8_t> discarded(32768);
  *lastHeader = 0;  // the first block's header is the stream's first bit
  for (;;) {
    in.z.next_out = discarded.data();
    in.z.avail_out = uInt(discarded.size());
    int status = inflate(&in.z, Z_BLOCK);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    // Z_BLOCK stops just past the last block, before the stream is known to end; an error or no
    // progress is bytes that end before the stream does, or not deflate at all.
    if (status != Z_OK) return false;
    if ((in.z.data_type & kAtBoundary) == 0) continue;
    const uint64_t bit = uint64_t{in.z.total_in} * 8 - uint64_t(in.z.data_type & kUnusedBits);
    if ((in.z.data_type & kInLastBlock) != 0) {
      *end = bit;
      return true;
    }
    *lastHeader = bit;
  }
}

}  // namespace

bool ContinueDeflateStream(uint8_t* stream, size_t* bytes) {
  if (*bytes == 0 || *bytes > UINT_MAX) return false;
  uint64_t lastHeader = 0, end = 0;
  // The stream must end in its last byte: what follows would be lost behind the added block.
  if (!FindLastBlock(stream, *bytes, &lastHeader, &end) || (end + 7) / 8 != *bytes) return false;
  stream[lastHeader / 8] = uint8_t(stream[lastHeader / 8] & ~(1u << (lastHeader % 8)));
  const int unused = int((8 - end % 8) % 8);
  if (unused > 0) stream[*bytes - 1] = uint8_t(stream[*bytes - 1] & ((1u << (8 - unused)) - 1));
  // A stored block's header is three zero bits, then zeros to the byte's end, then its length
  // (0) and the length's complement. The header fits in the last byte's unused bits or spills
  // into one byte more.
  if (unused < 3) stream[(*bytes)++] = 0;
  static const uint8_t kEmptyLengths[4] = {0x00, 0x00, 0xFF, 0xFF};
  for (uint8_t b : kEmptyLengths) stream[(*bytes)++] = b;
  return true;
}
