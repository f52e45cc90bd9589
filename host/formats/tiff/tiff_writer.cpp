// Writing TIFF pages with libtiff: the layout, the compression, the carried tags, and the rows
// packed to the page's depth (a palette's indices) band by band, cut into strips or tiles.
#include "host/formats/tiff/tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "host/formats/jpeg_quality.h"
#include "host/formats/tiff/tiff_rationals.h"
#include "host/formats/tiff/tiff_reader.h"
#include "host/image/host_image.h"
#include "host/image/threads.h"

namespace {

bool IsPalette(const TiffOutputPage& page) { return !page.colourMap.empty(); }

// Samples a pixel stores, and of those one plane holds.
int StoredSamples(const TiffOutputPage& page) { return IsPalette(page) ? 1 : page.channels; }
int PlaneSamples(const TiffOutputPage& page) { return page.separatePlanes ? 1 : StoredSamples(page); }
int Planes(const TiffOutputPage& page) { return page.separatePlanes ? StoredSamples(page) : 1; }

// Bytes a sample of the rows the source hands takes.
int SourceSampleBytes(const TiffOutputPage& page) {
  if (IsPalette(page)) return page.colourBytes;
  return page.bits > 8 ? 2 : 1;
}

uint64_t BitsToBytes(uint64_t bits) { return (bits + 7) / 8; }

uint64_t PixelRowBytes(const TiffOutputPage& page, uint32_t width) {
  return BitsToBytes(uint64_t{width} * static_cast<uint64_t>(PlaneSamples(page)) * static_cast<uint64_t>(page.bits));
}

// Strips of about 256 KiB: few enough calls, small enough to stay in the cache; JPEG's are whole
// rows of its blocks.
uint32_t RowsPerStrip(const TiffOutputPage& page) {
  if (page.rowsPerStrip != 0) return std::min(page.rowsPerStrip, page.height);
  const uint64_t rows = std::max<uint64_t>(1, (uint64_t{1} << 18) / std::max<uint64_t>(1, PixelRowBytes(page, page.width)));
  uint32_t strip = static_cast<uint32_t>(std::min<uint64_t>(rows, page.height));
  if (page.compression == COMPRESSION_JPEG) strip = std::max<uint32_t>(16, strip / 16 * 16);
  return strip;
}

// How a page is cut: bands of rows, each a strip or a row of tiles in every plane. Block
// (band, plane, column) is libtiff's strip or tile (plane * down + band) * across + column.
struct Grid {
  bool tiled = false;
  uint32_t blockWidth = 0, blockHeight = 0;
  uint32_t across = 1, down = 1, planes = 1;
  uint64_t blockRowBytes = 0;  // a row of a block in one plane
  uint64_t bandRowBytes = 0;   // a row of the page in one plane
  bool bigEndian = false;      // the file's byte order, which 16-bit samples are coded in

  uint32_t PerBand() const { return across * planes; }
  uint32_t Index(uint32_t band, uint32_t plane, uint32_t column) const { return (plane * down + band) * across + column; }
};

Grid GridOf(const TiffOutputPage& page) {
  Grid g;
  g.tiled = page.tileWidth != 0 && page.tileHeight != 0;
  g.blockWidth = g.tiled ? page.tileWidth : page.width;
  g.blockHeight = g.tiled ? page.tileHeight : RowsPerStrip(page);
  g.across = (page.width + g.blockWidth - 1) / g.blockWidth;
  g.down = (page.height + g.blockHeight - 1) / g.blockHeight;
  g.planes = static_cast<uint32_t>(Planes(page));
  g.blockRowBytes = PixelRowBytes(page, g.blockWidth);
  g.bandRowBytes = PixelRowBytes(page, page.width);
  return g;
}

// Rows that band `band`'s blocks hold: a tile is whole, the last strip may be short.
uint32_t BlockRows(const Grid& g, const TiffOutputPage& page, uint32_t band) {
  return g.tiled ? g.blockHeight : std::min(g.blockHeight, page.height - band * g.blockHeight);
}

// Colours as 16 bits a channel, in one key (never 0).
uint64_t ColourKey(uint32_t red, uint32_t green, uint32_t blue) {
  return uint64_t{1} << 63 | uint64_t{red} << 32 | uint64_t{green} << 16 | blue;
}

uint64_t ColourKeyOfSamples(const uint8_t* rgb, int bytes) {
  if (bytes == 1) return ColourKey(rgb[0] * 257u, rgb[1] * 257u, rgb[2] * 257u);
  return ColourKey(rgb[0] | rgb[1] << 8, rgb[2] | rgb[3] << 8, rgb[4] | rgb[5] << 8);
}

// The entries of a colour map by colour, each its first: open addressing over 1024 slots, with
// the last colour found kept, since pixels come in runs.
class ColourIndex {
 public:
  ColourIndex() : keys_(kSlots, 0), entries_(kSlots, 0) {}

  int Find(uint64_t key) {
    if (key == lastKey_) return lastEntry_;
    for (size_t at = Slot(key);; at = (at + 1) & (kSlots - 1)) {
      if (keys_[at] == 0) return -1;
      if (keys_[at] == key) {
        lastKey_ = key;
        lastEntry_ = entries_[at];
        return lastEntry_;
      }
    }
  }

  // Adds the colour unless it is there; at most 512 colours.
  void Add(uint64_t key, int entry) {
    size_t at = Slot(key);
    for (; keys_[at] != 0; at = (at + 1) & (kSlots - 1)) {
      if (keys_[at] == key) return;
    }
    keys_[at] = key;
    entries_[at] = static_cast<uint16_t>(entry);
  }

  void AddMap(const std::vector<uint16_t>& map) {
    const size_t entries = map.size() / 3;
    for (size_t i = 0; i < entries; ++i) {
      Add(ColourKey(map[i], map[entries + i], map[2 * entries + i]), static_cast<int>(i));
    }
  }

 private:
  static constexpr size_t kSlots = 1024;
  static size_t Slot(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 54); }
  std::vector<uint64_t> keys_;
  std::vector<uint16_t> entries_;
  uint64_t lastKey_ = 0;
  int lastEntry_ = -1;
};

void PutBits(uint8_t* out, size_t index, int bits, uint32_t v) {
  const size_t bit = index * static_cast<size_t>(bits);
  if (bits == 12) {
    uint8_t* at = out + bit / 8;
    if (bit % 8 == 0) {
      at[0] = static_cast<uint8_t>(v >> 4);
      at[1] = static_cast<uint8_t>((at[1] & 0x0F) | (v & 0xF) << 4);
    } else {
      at[0] = static_cast<uint8_t>((at[0] & 0xF0) | v >> 8);
      at[1] = static_cast<uint8_t>(v);
    }
  } else {
    out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | v << (8 - bits - static_cast<int>(bit % 8)));
  }
}

// One row of a palette page: each colour the source gives as its entry in the map; false for a
// colour the map lacks.
bool PackIndices(const TiffOutputPage& page, const uint8_t* samples, ColourIndex* index, uint8_t* out) {
  const size_t step = 3 * static_cast<size_t>(page.colourBytes);
  if (page.bits != 8) std::fill(out, out + PixelRowBytes(page, page.width), 0);
  for (uint32_t x = 0; x < page.width; ++x) {
    const int entry = index->Find(ColourKeyOfSamples(samples + x * step, page.colourBytes));
    if (entry < 0) return false;
    if (page.bits == 8) {
      out[x] = static_cast<uint8_t>(entry);
    } else {
      PutBits(out, x, page.bits, static_cast<uint32_t>(entry));
    }
  }
  return true;
}

// One row of samples as the source gives them, packed to the page's depth: every channel, or
// with separate planes only channel `plane`'s.
void PackRow(const TiffOutputPage& page, const uint8_t* samples, int plane, uint8_t* out) {
  const size_t pixels = page.width;
  const size_t channels = static_cast<size_t>(page.channels);
  const size_t first = page.separatePlanes ? static_cast<size_t>(plane) : 0;
  const size_t per = page.separatePlanes ? 1 : channels;
  const bool invert = page.minIsWhite;
  const bool hasAlpha = page.channels == 2 || page.channels == 4;
  auto isAlpha = [&](size_t channel) { return hasAlpha && channel == channels - 1; };
  if (page.bits == 8 && !page.separatePlanes) {
    const uint8_t flip = page.signedSamples ? 0x80 : 0;
    for (size_t i = 0; i < pixels * channels; ++i) {
      uint8_t v = samples[i];
      if (invert && !isAlpha(i % channels)) v = static_cast<uint8_t>(255 - v);
      out[i] = static_cast<uint8_t>(v ^ flip);
    }
    return;
  }
  if (page.separatePlanes && !invert && !page.signedSamples && (page.bits == 8 || page.bits == 16)) {
    // A plane of samples as they come: every channels-th one, copied.
    const size_t bytes = static_cast<size_t>(page.bits / 8);
    const uint8_t* from = samples + first * bytes;
    for (size_t x = 0; x < pixels; ++x, from += channels * bytes, out += bytes) std::memcpy(out, from, bytes);
    return;
  }
  if (page.bits == 8 || page.bits == 16) {
    const int bytes = page.bits / 8;
    const uint32_t flip = page.signedSamples ? 1u << (page.bits - 1) : 0;
    const uint32_t max = (1u << page.bits) - 1;
    for (size_t x = 0, o = 0; x < pixels; ++x) {
      for (size_t c = first; c < first + per; ++c, ++o) {
        const size_t i = x * channels + c;
        uint32_t v = bytes == 1 ? samples[i] : uint32_t{samples[2 * i]} | uint32_t{samples[2 * i + 1]} << 8;
        if (invert && !isAlpha(c)) v = max - v;
        v ^= flip;
        if (bytes == 1) {
          out[o] = static_cast<uint8_t>(v);
        } else {
          const uint16_t w = static_cast<uint16_t>(v);
          std::memcpy(out + 2 * o, &w, 2);  // libtiff swaps to the file's order if it must
        }
      }
    }
    return;
  }
  std::fill(out, out + PixelRowBytes(page, page.width), 0);
  const uint32_t max = (1u << page.bits) - 1;
  for (size_t x = 0, o = 0; x < pixels; ++x) {
    for (size_t c = first; c < first + per; ++c, ++o) {
      const size_t i = x * channels + c;
      const uint32_t wide = page.bits == 12 ? (uint32_t{samples[2 * i]} | uint32_t{samples[2 * i + 1]} << 8) : 0;
      uint32_t v = page.bits == 12 ? (wide * max + 32767) / 65535 : (samples[i] * max + 127) / 255;
      if (invert && !isAlpha(c)) v = max - v;
      PutBits(out, o, page.bits, v);
    }
  }
}

// A JPEG page coded with its own tables by the caller's coder, not by libtiff's codec.
bool CodesOwnTables(const TiffOutputPage& page) {
  return page.compression == COMPRESSION_JPEG && page.jpegTables.own && page.jpegCoder != nullptr;
}

// An abbreviated JPEG stream of the tables alone: start, one DQT of each, end.
std::vector<uint8_t> JpegTablesStream(const TiffJpegTables& own, int count) {
  const size_t length = 2 + 65 * static_cast<size_t>(count);
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xDB, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  for (int t = 0; t < count; ++t) {
    out.push_back(static_cast<uint8_t>(t));
    for (int k = 0; k < 64; ++k) out.push_back(static_cast<uint8_t>(own.tables[t][kJpegZigzag[k]]));
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// One block through the caller's coder with the page's own tables.
bool CodeOwnTablesBlock(const TiffOutputPage& page, const uint8_t* rows, uint64_t rowBytes, uint32_t width,
                        uint32_t height, std::vector<uint8_t>* out) {
  TiffJpegBlock block;
  block.rows = rows;
  block.rowBytes = rowBytes;
  block.width = width;
  block.height = height;
  block.channels = page.channels;
  block.subsampling[0] = page.channels >= 3 ? page.subsampling[0] : 1;
  block.subsampling[1] = page.channels >= 3 ? page.subsampling[1] : 1;
  block.tables = &page.jpegTables;
  out->clear();
  return page.jpegCoder(block, out);
}

bool SetLayout(TIFF* tif, const TiffOutputPage& page) {
  const bool palette = IsPalette(page);
  const bool grey = page.channels <= 2;
  const bool alpha = !palette && (page.channels == 2 || page.channels == 4);
  const bool jpeg = page.compression == COMPRESSION_JPEG;
  uint16_t photometric = grey ? (page.minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK) : PHOTOMETRIC_RGB;
  if (jpeg && !grey) photometric = PHOTOMETRIC_YCBCR;
  if (palette) photometric = PHOTOMETRIC_PALETTE;
  bool set = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height) &&
             TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits) &&
             TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, StoredSamples(page)) &&
             TIFFSetField(tif, TIFFTAG_PLANARCONFIG, page.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) &&
             TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
             TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
  if (set && (page.signedSamples || page.sampleFormatStated)) {
    set = TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, page.signedSamples ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT);
  }
  if (set && palette) {
    const size_t entries = page.colourMap.size() / 3;
    const uint16_t* map = page.colourMap.data();
    set = entries == size_t{1} << page.bits && TIFFSetField(tif, TIFFTAG_COLORMAP, map, map + entries, map + 2 * entries);
  }
  if (set && alpha) {
    const uint16_t kind = page.alphaUnspecified ? EXTRASAMPLE_UNSPECIFIED : EXTRASAMPLE_UNASSALPHA;
    set = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (set && page.fillOrder != 0) set = TIFFSetField(tif, TIFFTAG_FILLORDER, page.fillOrder);
  if (set && (page.predictor != 1 || page.predictorStated) &&
      (page.compression == COMPRESSION_LZW || page.compression == COMPRESSION_ADOBE_DEFLATE ||
       page.compression == COMPRESSION_DEFLATE)) {
    set = TIFFSetField(tif, TIFFTAG_PREDICTOR, page.predictor);
  }
  if (set && jpeg && CodesOwnTables(page)) {
    // The tables alone, for readers that take them from the tags; each block holds them too.
    const std::vector<uint8_t> tables = JpegTablesStream(page.jpegTables, grey ? 1 : 2);
    set = TIFFSetField(tif, TIFFTAG_JPEGTABLES, static_cast<uint32_t>(tables.size()), tables.data());
  } else if (set && jpeg) {
    set = TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(page.jpegQuality, 1, 100));
    if (set && !grey) {
      set = TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, page.subsampling[0], page.subsampling[1]) &&
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
  }
  if (!set) return false;
  if (page.tileWidth != 0 && page.tileHeight != 0) {
    return TIFFSetField(tif, TIFFTAG_TILEWIDTH, page.tileWidth) && TIFFSetField(tif, TIFFTAG_TILELENGTH, page.tileHeight);
  }
  return TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, RowsPerStrip(page));
}

// The rows of one band packed to the page's depth, from the caller's source, into each plane's
// rows (bandRowBytes apart); false for a colour a palette page's map lacks.
struct BandFiller {
  const TiffOutputPage& page;
  const Grid& grid;
  uint32_t index;
  TiffRowSource rows;
  void* rowContext;
  std::vector<uint8_t> samples;
  ColourIndex colours;
  bool colourLacking = false;

  BandFiller(const TiffOutputPage& p, const Grid& g, uint32_t i, TiffRowSource r, void* c)
      : page(p), grid(g), index(i), rows(r), rowContext(c),
        samples(size_t{p.width} * static_cast<size_t>(p.channels) * static_cast<size_t>(SourceSampleBytes(p))) {
    if (IsPalette(page)) colours.AddMap(page.colourMap);
  }

  bool Fill(uint32_t top, uint32_t count, uint8_t* const* planes) {
    const bool direct = !IsPalette(page) && !page.separatePlanes && page.bits == 8 * SourceSampleBytes(page) &&
                        !page.minIsWhite && !page.signedSamples;
    for (uint32_t r = 0; r < count; ++r) {
      const uint64_t at = r * grid.bandRowBytes;
      if (direct) {
        rows(rowContext, index, top + r, planes[0] + at);
        continue;
      }
      rows(rowContext, index, top + r, samples.data());
      if (IsPalette(page)) {
        if (!PackIndices(page, samples.data(), &colours, planes[0] + at)) {
          colourLacking = true;
          return false;
        }
        continue;
      }
      for (uint32_t p = 0; p < grid.planes; ++p) PackRow(page, samples.data(), static_cast<int>(p), planes[p] + at);
    }
    return true;
  }
};

// Tile `column` of a band's plane, cut from its rows; beyond the page's edge, zeros.
void CutTile(const TiffOutputPage& page, const Grid& g, const uint8_t* band, uint32_t bandRows, uint32_t column,
             uint8_t* tile) {
  const uint64_t from = PixelRowBytes(page, column * g.blockWidth);  // whole bytes: tiles are 16 wide
  const uint64_t bytes = std::min(g.blockRowBytes, g.bandRowBytes - from);
  std::fill(tile, tile + g.blockRowBytes * g.blockHeight, 0);
  for (uint32_t r = 0; r < bandRows; ++r) std::memcpy(tile + r * g.blockRowBytes, band + r * g.bandRowBytes + from, bytes);
}

// Codings that carry nothing from one strip or tile to the next and keep no tables in the file's
// tags: a block coded on its own holds the very bytes the page's own handle would write for it.
bool CodesBlocksApart(uint16_t compression) {
  return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
         compression == COMPRESSION_DEFLATE || compression == COMPRESSION_PACKBITS;
}

std::atomic<void (*)()> blockCodingHook{nullptr};

// One block in flight: packed by the caller's thread, coded by any, written by the caller's.
struct BlockSlot {
  enum class State { Free, Ready, Taken, Done };
  State state = State::Free;
  uint32_t sequence = 0;  // the order it was filled in: band by band, plane by plane
  uint32_t rows = 0;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> file;  // the TIFF in memory that the block was coded in
  uint64_t at = 0, bytes = 0; // the coded block inside it
  bool coded = false;
  bool outOfMemory = false;
};

// Codes the slot's rows through libtiff's codec on a one-strip TIFF of the block's size and the
// samples a plane holds: a tile's codec works on its rows as a strip's does on its own.
void CodeBlockApart(const TiffOutputPage& page, const Grid& grid, BlockSlot* slot) {
  slot->coded = false;
  slot->outOfMemory = false;
  try {
    if (void (*hook)() = blockCodingHook.load()) hook();
    if (CodesOwnTables(page)) {
      slot->coded = CodeOwnTablesBlock(page, slot->raw.data(), grid.blockRowBytes, grid.blockWidth, slot->rows, &slot->file);
      slot->at = 0;
      slot->bytes = slot->file.size();
      return;
    }
    slot->file.clear();
    TiffOutputPage alone;
    alone.width = grid.blockWidth;
    alone.height = slot->rows;
    alone.channels = PlaneSamples(page);
    alone.bits = page.bits;
    alone.compression = page.compression;
    alone.predictor = page.predictor;
    alone.fillOrder = page.fillOrder;
    TiffHandle scratch;
    // One strip of all the block's rows, which a tile may hold more of than a strip is cut to.
    if (!scratch.OpenSink(VectorSink(&slot->file), false, grid.bigEndian) || !SetLayout(scratch.get(), alone) ||
        !TIFFSetField(scratch.get(), TIFFTAG_ROWSPERSTRIP, slot->rows)) {
      return;
    }
    const tmsize_t size = static_cast<tmsize_t>(grid.blockRowBytes * slot->rows);
    if (TIFFWriteEncodedStrip(scratch.get(), 0, slot->raw.data(), size) < 0) {
      slot->outOfMemory = scratch.SinkFailed();  // memory is all a vector refuses for
      return;
    }
    slot->at = TIFFGetStrileOffset(scratch.get(), 0);
    slot->bytes = TIFFGetStrileByteCount(scratch.get(), 0);
    // Closing appends the scratch file's directory after the block, which stays where it is.
    slot->coded = scratch.Close() && !scratch.HadError() && slot->at + slot->bytes <= slot->file.size();
    slot->outOfMemory = scratch.SinkFailed();
  } catch (const std::bad_alloc&) {
    slot->outOfMemory = true;
  }
}

// The blocks of a page coded side by side, a few bands of them in flight at a time: the caller's
// thread asks for the rows, codes too while it waits, and writes each block raw in its order.
class BlockPipeline {
 public:
  BlockPipeline(const TiffOutputPage& page, const Grid& grid, size_t slots) : page_(page), grid_(grid), slots_(slots) {}

  // Runs the helpers; false when none could be started.
  bool Start(unsigned helpers) {
    for (unsigned t = 0; t < helpers; ++t) {
      try {
        workers_.emplace_back([this] { Help(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return !workers_.empty();
  }

  ~BlockPipeline() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  BlockSlot& SlotOf(uint32_t sequence) { return slots_[sequence % slots_.size()]; }
  size_t Size() const { return slots_.size(); }

  void Hand(BlockSlot* slot) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      slot->state = BlockSlot::State::Ready;
    }
    wake_.notify_one();
  }

  // Waits until the slot is coded, coding others meanwhile.
  void AwaitCoded(BlockSlot* slot) {
    std::unique_lock<std::mutex> hold(lock_);
    while (slot->state != BlockSlot::State::Done) {
      if (!CodeOne(&hold)) wake_.wait(hold);
    }
  }

  void Release(BlockSlot* slot) {
    std::lock_guard<std::mutex> hold(lock_);
    slot->state = BlockSlot::State::Free;
  }

 private:
  // Codes the earliest block waiting, if any; the lock is held on entry and on return.
  bool CodeOne(std::unique_lock<std::mutex>* hold) {
    BlockSlot* next = nullptr;
    for (BlockSlot& slot : slots_) {
      if (slot.state == BlockSlot::State::Ready && (next == nullptr || slot.sequence < next->sequence)) next = &slot;
    }
    if (next == nullptr) return false;
    next->state = BlockSlot::State::Taken;
    hold->unlock();
    CodeBlockApart(page_, grid_, next);
    hold->lock();
    next->state = BlockSlot::State::Done;
    wake_.notify_all();
    return true;
  }

  void Help() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stop_) {
      if (!CodeOne(&hold)) wake_.wait(hold);
    }
  }

  const TiffOutputPage& page_;
  const Grid& grid_;
  std::vector<BlockSlot> slots_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
};

// Below this a page is coded on the caller's thread alone: starting helpers would cost more.
const uint32_t kBlocksForHelpers = 4;
enum class Written { Yes, No, NotStarted };

bool WriteRawBlock(TIFF* tif, const Grid& g, uint32_t index, const uint8_t* bytes, uint64_t count) {
  return (g.tiled ? TIFFWriteRawTile(tif, index, const_cast<uint8_t*>(bytes), static_cast<tmsize_t>(count))
                  : TIFFWriteRawStrip(tif, index, const_cast<uint8_t*>(bytes), static_cast<tmsize_t>(count))) >= 0;
}

bool WriteEncodedBlock(TIFF* tif, const Grid& g, uint32_t index, uint8_t* bytes, uint64_t count) {
  return (g.tiled ? TIFFWriteEncodedTile(tif, index, bytes, static_cast<tmsize_t>(count))
                  : TIFFWriteEncodedStrip(tif, index, bytes, static_cast<tmsize_t>(count))) >= 0;
}

// The blocks on `threads` threads, the caller's among them, a band at a time handed to the
// helpers; NotStarted when no helper could be started (the caller then codes them itself).
Written WriteBlocksSideBySide(TIFF* tif, const TiffOutputPage& page, const Grid& g, BandFiller* filler,
                              unsigned threads) {
  const uint32_t perBand = g.PerBand();
  const uint32_t blocks = perBand * g.down;
  // Two bands in flight at least, so that one is filled while the other is coded.
  const size_t slots = std::min<size_t>(blocks, std::max<size_t>(size_t{2} * threads, size_t{2} * perBand));
  BlockPipeline pipeline(page, g, slots);
  for (size_t s = 0; s < pipeline.Size(); ++s) {
    pipeline.SlotOf(static_cast<uint32_t>(s)).raw.resize(static_cast<size_t>(g.blockRowBytes * g.blockHeight));
  }
  std::vector<std::vector<uint8_t>> band(g.tiled ? g.planes : 0);
  for (std::vector<uint8_t>& plane : band) plane.resize(static_cast<size_t>(g.bandRowBytes * g.blockHeight));
  if (!pipeline.Start(threads - 1)) return Written::NotStarted;
  std::vector<uint8_t*> planes(g.planes);
  // Blocks go through the slots in the order they are filled: band by band, plane by plane.
  uint32_t filled = 0;
  for (uint32_t written = 0; written < blocks; ++written) {
    for (; filled < blocks && filled + perBand - written <= pipeline.Size(); filled += perBand) {
      const uint32_t b = filled / perBand;
      const uint32_t rows = std::min(g.blockHeight, page.height - b * g.blockHeight);
      for (uint32_t p = 0; p < g.planes; ++p) {
        planes[p] = g.tiled ? band[p].data() : pipeline.SlotOf(filled + p).raw.data();
      }
      if (!filler->Fill(b * g.blockHeight, rows, planes.data())) return Written::No;
      for (uint32_t k = 0; k < perBand; ++k) {
        BlockSlot& slot = pipeline.SlotOf(filled + k);
        const uint32_t plane = k / g.across, column = k % g.across;
        if (g.tiled) CutTile(page, g, band[plane].data(), rows, column, slot.raw.data());
        slot.sequence = filled + k;
        slot.rows = BlockRows(g, page, b);
        pipeline.Hand(&slot);
      }
    }
    BlockSlot& slot = pipeline.SlotOf(written);
    pipeline.AwaitCoded(&slot);
    if (slot.outOfMemory) throw std::bad_alloc();
    const uint32_t b = written / perBand, k = written % perBand;
    if (!slot.coded || !WriteRawBlock(tif, g, g.Index(b, k / g.across, k % g.across), slot.file.data() + slot.at, slot.bytes)) {
      return Written::No;
    }
    pipeline.Release(&slot);
  }
  return Written::Yes;
}

bool WriteBlocks(TIFF* tif, const TiffOutputPage& page, uint32_t index, TiffRowSource rows, void* rowContext,
                 unsigned threads, std::string* error) {
  Grid g = GridOf(page);
  g.bigEndian = TIFFIsBigEndian(tif) != 0;
  BandFiller filler(page, g, index, rows, rowContext);
  const uint32_t blocks = g.PerBand() * g.down;
  Written written = Written::NotStarted;
  const bool own = CodesOwnTables(page);
  if (threads > 1 && blocks >= kBlocksForHelpers && (CodesBlocksApart(page.compression) || own)) {
    written = WriteBlocksSideBySide(tif, page, g, &filler, ThreadsForBands(threads, blocks));
  }
  if (written == Written::NotStarted) {
    std::vector<std::vector<uint8_t>> band(g.planes, std::vector<uint8_t>(static_cast<size_t>(g.bandRowBytes * g.blockHeight)));
    std::vector<uint8_t> tile(g.tiled ? static_cast<size_t>(g.blockRowBytes * g.blockHeight) : 0);
    std::vector<uint8_t> coded;
    std::vector<uint8_t*> planes(g.planes);
    for (uint32_t p = 0; p < g.planes; ++p) planes[p] = band[p].data();
    written = Written::Yes;
    for (uint32_t b = 0; b < g.down && written == Written::Yes; ++b) {
      const uint32_t count = std::min(g.blockHeight, page.height - b * g.blockHeight);
      if (!filler.Fill(b * g.blockHeight, count, planes.data())) {
        written = Written::No;
        break;
      }
      for (uint32_t p = 0; p < g.planes && written == Written::Yes; ++p) {
        for (uint32_t c = 0; c < g.across; ++c) {
          uint8_t* block = band[p].data();
          if (g.tiled) {
            CutTile(page, g, band[p].data(), count, c, tile.data());
            block = tile.data();
          }
          const uint32_t rows = BlockRows(g, page, b);
          if (own) {
            if (!CodeOwnTablesBlock(page, block, g.blockRowBytes, g.blockWidth, rows, &coded) ||
                !WriteRawBlock(tif, g, g.Index(b, p, c), coded.data(), coded.size())) {
              written = Written::No;
              break;
            }
            continue;
          }
          if (!WriteEncodedBlock(tif, g, g.Index(b, p, c), block, g.blockRowBytes * rows)) {
            written = Written::No;
            break;
          }
        }
      }
    }
  }
  if (filler.colourLacking) *error = "a colour the palette lacks";
  return written == Written::Yes;
}

bool WritePage(TIFF* tif, const TiffOutputPage& page, uint32_t index, TiffRowSource rows, void* rowContext,
               unsigned threads, std::deque<std::string>* names, std::string* error) {
  uint64_t exifOffset = 0, gpsOffset = 0;
  std::string unplaced;
  if (!WriteSubDirectories(tif, page.tags, &exifOffset, &gpsOffset, &unplaced)) {
    if (!unplaced.empty()) *error = kTiffMakerNoteUnplaced;
    return false;
  }
  if (!SetLayout(tif, page) || !SetPageTags(tif, page.tags, exifOffset, gpsOffset, names)) return false;
  return WriteBlocks(tif, page, index, rows, rowContext, threads, error) && TIFFWriteDirectory(tif) != 0;
}

}  // namespace

void SetTiffBlockCodingHook(void (*hook)()) { blockCodingHook.store(hook); }

bool WritesTiffCompression(uint16_t compression, int bits, int channels) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS: return true;
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return bits == 1 && channels == 1;
    case COMPRESSION_JPEG: return bits == 8 && (channels == 1 || channels == 3);
    default: return false;
  }
}

TiffTagValue TiffBytesTag(uint32_t tag, const std::vector<uint8_t>& bytes, TiffValuePool* pool) {
  TiffTagValue value;
  value.tag = tag;
  value.type = tag == TIFFTAG_ICCPROFILE ? TIFF_UNDEFINED : TIFF_BYTE;
  value.pass = TiffTagValue::Pass::Counted32;
  value.count = static_cast<uint32_t>(bytes.size());
  value.bytes = pool->Intern(bytes.data(), bytes.size());
  return value;
}

bool WriteTiffPages(const std::vector<TiffOutputPage>& pages, TiffRowSource rows, void* rowContext,
                    const TiffSink& sink, std::string* error, unsigned threads, TiffFileForm form) {
  if (threads == 0) threads = DefaultThreads();
  uint64_t total = 0;
  for (const TiffOutputPage& page : pages) {
    const Grid g = GridOf(page);
    total += g.blockRowBytes * g.blockHeight * g.PerBand() * g.down;
  }
  // Classic TIFF offsets are 32 bits: a larger file is a BigTIFF.
  TiffHandle handle;
  const bool big = form.bigTiff || total > 0xF0000000u;
  std::deque<std::string> names;  // the names of tags registered for the output, as long as it is open
  bool written = handle.OpenSink(sink, big, form.bigEndian);
  std::string own;  // the writer's own reason, where libtiff has none
  for (uint32_t i = 0; written && i < pages.size(); ++i) {
    written = WritePage(handle.get(), pages[i], i, rows, rowContext, threads, &names, &own);
  }
  written = handle.Close() && written;
  std::vector<TiffRationals> handed;
  for (const TiffOutputPage& page : pages) handed.push_back(RationalsHandedOver(page.tags));
  std::vector<const TiffRationals*> rationals;
  for (const TiffRationals& page : handed) rationals.push_back(&page);
  const bool restored = !written || RestoreTiffRationals(sink, handle.Written(), rationals);
  if (!restored) {
    *error = "";  // only the sink refuses what a written file holds
    return false;
  }
  if (!written) {
    *error = handle.SinkFailed() ? "" : !own.empty() ? own : handle.HadError() ? handle.Error() : "libtiff refused the page";
  }
  return written;
}

namespace {

// Whether every sample of an 8-bit grey image is a value `bits` bits hold exactly.
bool GreyFitsBits(const HostImage& image, int bits) {
  const int step = 255 / ((1 << bits) - 1);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.Row(y);
    for (size_t x = 0; x < image.Stride(); ++x) {
      if (row[x] % step != 0) return false;
    }
  }
  return true;
}

// The colour of a pixel of an RGB image (8 or 16 bits, either order), as ColourKey has it.
uint64_t ColourKeyOfPixel(const HostImage& image, const uint8_t* pixel) {
  switch (image.layout) {
    case SampleLayout::Bgr8: return ColourKey(pixel[2] * 257u, pixel[1] * 257u, pixel[0] * 257u);
    case SampleLayout::Rgb16: return ColourKeyOfSamples(pixel, 2);
    default: return 0;
  }
}

// The map a palette page is written with: the input's entries, so that its pixels keep their
// indices, and each colour they lack (the frame's) in an entry added after them or, where the
// depth has no more, one that no pixel takes, the last first; the least depth from the input's
// own that holds them. False past 256 colours, or for an image not of 8-bit or 16-bit RGB.
bool PlanColourMap(const HostImage& image, const std::vector<uint16_t>& inputMap, int inputBits,
                   std::vector<uint16_t>* map, int* bits) {
  if (image.layout != SampleLayout::Bgr8 && image.layout != SampleLayout::Rgb16) return false;
  const size_t entries = inputMap.size() / 3;
  if (entries == 0 || entries > 256 || entries != size_t{1} << inputBits) return false;
  ColourIndex known, added;
  known.AddMap(inputMap);
  std::vector<bool> taken(entries, false);
  std::vector<uint64_t> lacking;
  const size_t pixelBytes = BytesPerPixelOf(image.layout);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* pixel = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x, pixel += pixelBytes) {
      const uint64_t key = ColourKeyOfPixel(image, pixel);
      const int entry = known.Find(key);
      if (entry >= 0) {
        taken[static_cast<size_t>(entry)] = true;
      } else if (added.Find(key) < 0) {
        if (lacking.size() == 256) return false;
        added.Add(key, 0);
        lacking.push_back(key);
      }
    }
  }
  for (int depth = inputBits; depth <= 8; depth *= 2) {
    const size_t size = size_t{1} << depth;
    std::vector<size_t> free;
    for (size_t i = entries; i < size; ++i) free.push_back(i);
    for (size_t i = entries; i-- > 0;) {
      if (!taken[i]) free.push_back(i);
    }
    if (lacking.size() > free.size()) continue;
    map->assign(3 * size, 0);
    for (size_t c = 0; c < 3; ++c) std::copy_n(inputMap.begin() + c * entries, entries, map->begin() + c * size);
    for (size_t i = 0; i < lacking.size(); ++i) {
      for (size_t c = 0; c < 3; ++c) (*map)[c * size + free[i]] = static_cast<uint16_t>(lacking[i] >> (32 - 16 * c));
    }
    *bits = depth;
    return true;
  }
  return false;
}

// The input's tiles, where libtiff writes them (multiples of 16, and of JPEG's blocks) and none
// reaches past the page's edge by a tile's worth: a tile's memory stays within the page's.
void KeepTiles(const TiffPagePlan& input, TiffOutputPage* page) {
  uint32_t unitX = 16, unitY = 16;
  if (page->compression == COMPRESSION_JPEG) {
    unitX = std::max<uint32_t>(16, 8u * page->subsampling[0]);
    unitY = std::max<uint32_t>(16, 8u * page->subsampling[1]);
  }
  if (input.tileWidth == 0 || input.tileHeight == 0 || input.tileWidth % unitX != 0 || input.tileHeight % unitY != 0 ||
      input.tileWidth >= page->width + unitX || input.tileHeight >= page->height + unitY) {
    return;
  }
  page->tileWidth = input.tileWidth;
  page->tileHeight = input.tileHeight;
}

// A stripped page's strips as the input had them, where the writer may hold one at once and
// JPEG's blocks fit them.
void KeepStrips(const TiffPagePlan& input, TiffOutputPage* page) {
  if (page->tileWidth != 0 || input.tileWidth != 0 || input.rowsPerStrip == 0) return;
  const uint32_t rows = std::min(input.rowsPerStrip, page->height);
  if (page->compression == COMPRESSION_JPEG && rows != page->height && rows % (8u * page->subsampling[1]) != 0) return;
  if (PixelRowBytes(*page, page->width) * rows > kTiffMostKeptStripBytes) return;
  page->rowsPerStrip = rows;
}

}  // namespace

TiffOutputPage PlanTiffOutputPage(const HostImage& image, int channels, const TiffPagePlan* input) {
  TiffOutputPage page;
  page.width = static_cast<uint32_t>(image.width);
  page.height = static_cast<uint32_t>(image.height);
  page.channels = channels;
  page.bits = 8 * BytesPerSampleOf(image.layout);
  if (input == nullptr) return page;
  page.tags = input->tags;
  const bool grey = channels <= 2;
  if (page.bits == 16 && input->bits == 12 && !input->throughRgba) page.bits = 12;
  if (page.bits == 8 && grey && channels == 1 && image.layout == SampleLayout::Grey8 && input->bits < 8 &&
      input->photometric != PHOTOMETRIC_PALETTE) {
    for (int bits = input->bits; bits < 8; bits *= 2) {
      if (GreyFitsBits(image, bits)) {
        page.bits = bits;
        break;
      }
    }
  }
  const bool palette = input->photometric == PHOTOMETRIC_PALETTE && channels == 3 &&
                       input->compression != COMPRESSION_JPEG && input->compression != COMPRESSION_OJPEG &&
                       PlanColourMap(image, input->colourMap, input->bits, &page.colourMap, &page.bits);
  if (palette) page.colourBytes = BytesPerSampleOf(image.layout);
  page.signedSamples = input->sampleFormat == SAMPLEFORMAT_INT && !input->throughRgba && (page.bits == 8 || page.bits == 16);
  page.minIsWhite = grey && input->photometric == PHOTOMETRIC_MINISWHITE;
  page.alphaUnspecified = input->alphaUnspecified && (channels == 2 || channels == 4);
  uint16_t compression = input->compression == COMPRESSION_OJPEG ? COMPRESSION_JPEG : input->compression;
  if (compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW) compression = COMPRESSION_CCITTFAX3;
  page.predictor = input->predictor == 3 ? 2 : input->predictor;
  page.predictorStated = input->predictorStated;
  page.sampleFormatStated = input->sampleFormatStated;
  page.fillOrder = input->fillOrder;
  if (!WritesTiffCompression(compression, page.bits, palette ? 1 : channels)) {
    // A fax page that now holds grey or colour, JPEG over alpha: coded without loss instead.
    compression = COMPRESSION_LZW;
    page.predictor = 2;
  }
  if (page.bits != 8 && page.bits != 16) page.predictor = 1;
  page.compression = compression;
  if (compression == COMPRESSION_JPEG) {
    page.jpegQuality = input->jpegQuality > 0 ? input->jpegQuality : 92;
    const bool ycbcr = input->photometric == PHOTOMETRIC_YCBCR;
    page.subsampling[0] = ycbcr ? input->subsampling[0] : 1;
    page.subsampling[1] = ycbcr ? input->subsampling[1] : 1;
    page.jpegTables = input->jpegTables;
  }
  KeepTiles(*input, &page);
  KeepStrips(*input, &page);
  // JPEG codes colour in one plane; a palette's index is one sample.
  page.separatePlanes = input->planar == PLANARCONFIG_SEPARATE && channels > 1 && !palette && compression != COMPRESSION_JPEG;
  return page;
}
