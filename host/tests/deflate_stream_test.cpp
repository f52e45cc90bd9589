// Whole deflate streams, as libdeflate writes them, joined into one that zlib inflates.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/png/deflate_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text-like runs, noise that libdeflate stores as it is, or both; `length` bytes.
Bytes MakePiece(size_t length, int kind, uint32_t seed) {
  Bytes b(length);
  uint32_t state = seed;
  for (size_t i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    switch (kind) {
      case 0: b[i] = uint8_t("framed in bands "[(i + seed) % 16]); break;
      case 1: b[i] = uint8_t(state >> 24); break;
      default: b[i] = (i / 700) % 2 == 0 ? uint8_t(i % 7) : uint8_t(state >> 24); break;
    }
  }
  return b;
}

Bytes Compress(const Bytes& in, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, in.size()) + 5);
  size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size() - 5);
  libdeflate_free_compressor(c);
  out.resize(n);
  return out;
}

// The raw stream inflated whole; false unless it ends exactly at its last byte.
bool Inflate(const Bytes& stream, Bytes* out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  out->assign(out->capacity() == 0 ? 1 << 20 : out->capacity(), 0);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  size_t done = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (done == out->size()) out->resize(out->size() * 2);
    z.next_out = out->data() + done;
    z.avail_out = uInt(out->size() - done);
    status = inflate(&z, Z_NO_FLUSH);
    done = out->size() - z.avail_out;
  }
  inflateEnd(&z);
  out->resize(done);
  return status == Z_STREAM_END && z.avail_in == 0;
}

TEST(ContinueDeflateStream, StreamsJoinedInflateToTheirPiecesInOrder) {
  // Every length from 0 to 40 ends the stream at many bit offsets, stored and coded blocks alike;
  // 700,000 bytes are several blocks, of which only the last may lose its mark.
  // Stored blocks end on a byte's boundary, so the empty block takes 5 bytes; coded ones end in
  // a byte with room for its header (4 bytes) or not.
  size_t addedFour = 0, addedFive = 0;
  for (int level : {0, 1, 6, 12}) {
    Bytes joined, want;
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    lengths.push_back(700000);
    for (size_t i = 0; i < lengths.size(); ++i) {
      Bytes piece = MakePiece(lengths[i], int(i % 3), uint32_t(i));
      Bytes stream = Compress(piece, level);
      ASSERT_FALSE(stream.empty());
      size_t bytes = stream.size();
      stream.resize(bytes + 5);
      ASSERT_TRUE(ContinueDeflateStream(stream.data(), &bytes)) << "level " << level << ", length " << lengths[i];
      ++(bytes == stream.size() ? addedFive : addedFour);
      stream.resize(bytes);
      joined.insert(joined.end(), stream.begin(), stream.end());
      want.insert(want.end(), piece.begin(), piece.end());
    }
    // The last piece as libdeflate ended it.
    Bytes end = Compress(MakePiece(99, 0, 7), level);
    joined.insert(joined.end(), end.begin(), end.end());
    Bytes endPiece = MakePiece(99, 0, 7);
    want.insert(want.end(), endPiece.begin(), endPiece.end());
    Bytes got;
    ASSERT_TRUE(Inflate(joined, &got)) << "level " << level;
    EXPECT_TRUE(got == want) << "level " << level;
  }
  EXPECT_GT(addedFour, 0u);
  EXPECT_GT(addedFive, 0u);
}

TEST(ContinueDeflateStream, BytesThatAreNotOneWholeStreamAreLeftAsTheyWere) {
  Bytes whole = Compress(MakePiece(5000, 2, 3), 6);
  Bytes doubled = whole;
  doubled.insert(doubled.end(), whole.begin(), whole.end());
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"cut short by a byte", Bytes(whole.begin(), whole.end() - 1)},
      {"a byte after its end", [&] { Bytes b = whole; b.push_back(0); return b; }()},
      {"a second stream after it", doubled},
      {"a reserved block type", Bytes{0x07, 0x00}},
      {"no bytes", Bytes{}},
  };
  for (const Case& c : cases) {
    Bytes b = c.bytes;
    b.resize(c.bytes.size() + 5, 0xAA);
    size_t bytes = c.bytes.size();
    EXPECT_FALSE(ContinueDeflateStream(b.data(), &bytes)) << c.what;
    EXPECT_EQ(bytes, c.bytes.size()) << c.what;
    EXPECT_TRUE(Bytes(b.begin(), b.begin() + std::ptrdiff_t(c.bytes.size())) == c.bytes) << c.what;
  }
}

}  // namespace
