// Writing TIFF pages with libtiff: the layout, the compression, the carried tags, and the rows
// packed to the page's depth strip by strip.
#include "host/formats/tiff/tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "host/formats/tiff/tiff_reader.h"
#include "host/image/host_image.h"

namespace {

uint64_t RowBytesOf(const TiffOutputPage& page) {
  return (uint64_t{page.width} * static_cast<uint64_t>(page.channels) * static_cast<uint64_t>(page.bits) + 7) / 8;
}

// Strips of about 256 KiB: few enough calls, small enough to stay in the cache; JPEG's are whole
// rows of its blocks.
uint32_t RowsPerStrip(const TiffOutputPage& page) {
  const uint64_t rows = std::max<uint64_t>(1, (uint64_t{1} << 18) / std::max<uint64_t>(1, RowBytesOf(page)));
  uint32_t strip = static_cast<uint32_t>(std::min<uint64_t>(rows, page.height));
  if (page.compression == COMPRESSION_JPEG) strip = std::max<uint32_t>(16, strip / 16 * 16);
  return strip;
}

// One row of samples as the source gives them, packed to the page's depth.
void PackRow(const TiffOutputPage& page, const uint8_t* samples, uint8_t* out) {
  const size_t count = size_t{page.width} * static_cast<size_t>(page.channels);
  const bool invert = page.minIsWhite;
  const int alphaEvery = page.channels == 2 || page.channels == 4 ? page.channels : 0;
  auto isAlpha = [&](size_t i) { return alphaEvery != 0 && i % static_cast<size_t>(alphaEvery) == static_cast<size_t>(alphaEvery - 1); };
  if (page.bits == 8) {
    const uint8_t flip = page.signedSamples ? 0x80 : 0;
    for (size_t i = 0; i < count; ++i) {
      uint8_t v = samples[i];
      if (invert && !isAlpha(i)) v = static_cast<uint8_t>(255 - v);
      out[i] = static_cast<uint8_t>(v ^ flip);
    }
    return;
  }
  if (page.bits == 16) {
    const uint16_t flip = page.signedSamples ? 0x8000 : 0;
    for (size_t i = 0; i < count; ++i) {
      uint16_t v = static_cast<uint16_t>(samples[2 * i] | samples[2 * i + 1] << 8);
      if (invert && !isAlpha(i)) v = static_cast<uint16_t>(65535 - v);
      v = static_cast<uint16_t>(v ^ flip);
      std::memcpy(out + 2 * i, &v, 2);  // libtiff swaps to the file's order if it must
    }
    return;
  }
  std::fill(out, out + RowBytesOf(page), 0);
  const uint32_t max = (1u << page.bits) - 1;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t wide = page.bits == 12 ? (uint32_t{samples[2 * i]} | uint32_t{samples[2 * i + 1]} << 8) : 0;
    uint32_t v = page.bits == 12 ? (wide * max + 32767) / 65535 : (samples[i] * max + 127) / 255;
    if (invert && !isAlpha(i)) v = max - v;
    const size_t bit = i * static_cast<size_t>(page.bits);
    if (page.bits == 12) {
      uint8_t* at = out + bit / 8;
      if (bit % 8 == 0) {
        at[0] = static_cast<uint8_t>(v >> 4);
        at[1] = static_cast<uint8_t>((at[1] & 0x0F) | (v & 0xF) << 4);
      } else {
        at[0] = static_cast<uint8_t>((at[0] & 0xF0) | v >> 8);
        at[1] = static_cast<uint8_t>(v);
      }
    } else {
      out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | v << (8 - page.bits - static_cast<int>(bit % 8)));
    }
  }
}

bool SetLayout(TIFF* tif, const TiffOutputPage& page) {
  const bool grey = page.channels <= 2;
  const bool alpha = page.channels == 2 || page.channels == 4;
  const bool jpeg = page.compression == COMPRESSION_JPEG;
  uint16_t photometric = grey ? (page.minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK) : PHOTOMETRIC_RGB;
  if (jpeg && !grey) photometric = PHOTOMETRIC_YCBCR;
  bool set = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height) &&
             TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.channels) &&
             TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
             TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, page.signedSamples ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT) &&
             TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
  if (set && alpha) {
    const uint16_t kind = page.alphaUnspecified ? EXTRASAMPLE_UNSPECIFIED : EXTRASAMPLE_UNASSALPHA;
    set = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (set && page.predictor != 1 &&
      (page.compression == COMPRESSION_LZW || page.compression == COMPRESSION_ADOBE_DEFLATE ||
       page.compression == COMPRESSION_DEFLATE)) {
    set = TIFFSetField(tif, TIFFTAG_PREDICTOR, page.predictor);
  }
  if (set && jpeg) {
    set = TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(page.jpegQuality, 1, 100));
    if (set && !grey) {
      set = TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, page.subsampling[0], page.subsampling[1]) &&
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
  }
  return set && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, RowsPerStrip(page));
}

// The rows of one strip, packed to the page's depth, from the caller's source.
void FillStrip(const TiffOutputPage& page, uint32_t index, TiffRowSource rows, void* rowContext, uint32_t top,
               uint32_t count, std::vector<uint8_t>* samples, uint8_t* strip) {
  const uint64_t rowBytes = RowBytesOf(page);
  const bool direct = page.bits == 8 * static_cast<int>(page.bits > 8 ? 2 : 1) && !page.minIsWhite && !page.signedSamples;
  for (uint32_t r = 0; r < count; ++r) {
    uint8_t* out = strip + r * rowBytes;
    if (direct) {
      rows(rowContext, index, top + r, out);
    } else {
      rows(rowContext, index, top + r, samples->data());
      PackRow(page, samples->data(), out);
    }
  }
}

// Codings that carry nothing from one strip to the next and keep no tables in the file's tags:
// a strip coded on its own holds the very bytes the page's own handle would write for it.
bool CodesStripsApart(uint16_t compression) {
  return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
         compression == COMPRESSION_DEFLATE || compression == COMPRESSION_PACKBITS;
}

// One strip in flight: packed by the caller's thread, coded by any, written by the caller's.
struct StripSlot {
  enum class State { Free, Ready, Taken, Done };
  State state = State::Free;
  uint32_t strip = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> file;  // the TIFF in memory that the strip was coded in
  uint64_t at = 0, bytes = 0; // the coded strip inside it
  bool coded = false;
};

// Codes the slot's rows through libtiff's codec on a one-strip TIFF of the page's layout.
void CodeStripApart(const TiffOutputPage& page, StripSlot* slot) {
  slot->coded = false;
  try {
    slot->file.clear();
    TiffOutputPage alone = page;
    alone.height = slot->rows;
    TiffHandle scratch;
    if (!scratch.OpenSink(VectorSink(&slot->file), false) || !SetLayout(scratch.get(), alone)) return;
    const tmsize_t size = static_cast<tmsize_t>(RowBytesOf(page) * slot->rows);
    if (TIFFWriteEncodedStrip(scratch.get(), 0, slot->raw.data(), size) < 0) return;
    slot->at = TIFFGetStrileOffset(scratch.get(), 0);
    slot->bytes = TIFFGetStrileByteCount(scratch.get(), 0);
    // Closing appends the scratch file's directory after the strip, which stays where it is.
    slot->coded = scratch.Close() && !scratch.HadError() && slot->at + slot->bytes <= slot->file.size();
  } catch (const std::bad_alloc&) {
    slot->coded = false;
  }
}

// The strips of a page coded side by side, a band of them in flight at a time: the caller's
// thread asks for the rows, codes too while it waits, and writes each strip raw in its order.
class StripPipeline {
 public:
  StripPipeline(const TiffOutputPage& page, size_t slots) : page_(page), slots_(slots) {}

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

  ~StripPipeline() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  StripSlot& SlotOf(uint32_t strip) { return slots_[strip % slots_.size()]; }
  size_t Size() const { return slots_.size(); }

  void Hand(StripSlot* slot) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      slot->state = StripSlot::State::Ready;
    }
    wake_.notify_one();
  }

  // Waits until the slot is coded, coding others meanwhile.
  void AwaitCoded(StripSlot* slot) {
    std::unique_lock<std::mutex> hold(lock_);
    while (slot->state != StripSlot::State::Done) {
      if (!CodeOne(&hold)) wake_.wait(hold);
    }
  }

  void Release(StripSlot* slot) {
    std::lock_guard<std::mutex> hold(lock_);
    slot->state = StripSlot::State::Free;
  }

 private:
  // Codes the earliest strip waiting, if any; the lock is held on entry and on return.
  bool CodeOne(std::unique_lock<std::mutex>* hold) {
    StripSlot* next = nullptr;
    for (StripSlot& slot : slots_) {
      if (slot.state == StripSlot::State::Ready && (next == nullptr || slot.strip < next->strip)) next = &slot;
    }
    if (next == nullptr) return false;
    next->state = StripSlot::State::Taken;
    hold->unlock();
    CodeStripApart(page_, next);
    hold->lock();
    next->state = StripSlot::State::Done;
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
  std::vector<StripSlot> slots_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
};

// Below this a page is coded on the caller's thread alone: starting helpers would cost more.
const uint32_t kStripsForHelpers = 4;
// Threads a page takes unless told: LZW gains little beyond them.
const unsigned kMostThreads = 8;

// The strips on `threads` threads, the caller's among them; false with `started` false when
// no helper could be started (the caller then codes them itself).
bool WriteStripsSideBySide(TIFF* tif, const TiffOutputPage& page, uint32_t index, TiffRowSource rows,
                           void* rowContext, unsigned threads, bool* started) {
  const uint32_t perStrip = RowsPerStrip(page);
  const uint32_t strips = (page.height + perStrip - 1) / perStrip;
  StripPipeline pipeline(page, std::min<size_t>(strips, size_t{2} * threads));
  for (size_t s = 0; s < pipeline.Size(); ++s) pipeline.SlotOf(static_cast<uint32_t>(s)).raw.resize(RowBytesOf(page) * perStrip);
  *started = pipeline.Start(threads - 1);
  if (!*started) return false;
  std::vector<uint8_t> samples(size_t{page.width} * static_cast<size_t>(page.channels) * (page.bits > 8 ? 2 : 1));
  uint32_t filled = 0;
  for (uint32_t written = 0; written < strips; ++written) {
    for (; filled < strips && filled - written < pipeline.Size(); ++filled) {
      StripSlot& slot = pipeline.SlotOf(filled);
      slot.strip = filled;
      slot.rows = std::min(perStrip, page.height - filled * perStrip);
      FillStrip(page, index, rows, rowContext, filled * perStrip, slot.rows, &samples, slot.raw.data());
      pipeline.Hand(&slot);
    }
    StripSlot& slot = pipeline.SlotOf(written);
    pipeline.AwaitCoded(&slot);
    if (!slot.coded ||
        TIFFWriteRawStrip(tif, written, slot.file.data() + slot.at, static_cast<tmsize_t>(slot.bytes)) < 0) {
      return false;
    }
    pipeline.Release(&slot);
  }
  return true;
}

bool WriteStrips(TIFF* tif, const TiffOutputPage& page, uint32_t index, TiffRowSource rows, void* rowContext,
                 unsigned threads) {
  const uint32_t perStrip = RowsPerStrip(page);
  const uint32_t strips = (page.height + perStrip - 1) / perStrip;
  if (threads > 1 && strips >= kStripsForHelpers && CodesStripsApart(page.compression)) {
    bool started = false;
    const bool written = WriteStripsSideBySide(tif, page, index, rows, rowContext, std::min(threads, strips), &started);
    if (started) return written;
  }
  const uint64_t rowBytes = RowBytesOf(page);
  std::vector<uint8_t> samples(size_t{page.width} * static_cast<size_t>(page.channels) * (page.bits > 8 ? 2 : 1));
  std::vector<uint8_t> strip(static_cast<size_t>(rowBytes * perStrip));
  for (uint32_t top = 0, s = 0; top < page.height; top += perStrip, ++s) {
    const uint32_t count = std::min(perStrip, page.height - top);
    FillStrip(page, index, rows, rowContext, top, count, &samples, strip.data());
    if (TIFFWriteEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(count * rowBytes)) < 0) return false;
  }
  return true;
}

bool WritePage(TIFF* tif, const TiffOutputPage& page, uint32_t index, TiffRowSource rows, void* rowContext,
               unsigned threads, std::deque<std::string>* names) {
  uint64_t exifOffset = 0, gpsOffset = 0;
  if (!WriteSubDirectories(tif, page.tags, &exifOffset, &gpsOffset, names)) return false;
  if (!SetLayout(tif, page) || !SetPageTags(tif, page.tags, exifOffset, gpsOffset, names)) return false;
  return WriteStrips(tif, page, index, rows, rowContext, threads) && TIFFWriteDirectory(tif) != 0;
}

}  // namespace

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
                    const TiffSink& sink, std::string* error, unsigned threads) {
  if (threads == 0) threads = std::min(kMostThreads, std::max(1u, std::thread::hardware_concurrency()));
  uint64_t total = 0;
  for (const TiffOutputPage& page : pages) total += RowBytesOf(page) * page.height;
  // Classic TIFF offsets are 32 bits: a larger file is a BigTIFF.
  TiffHandle handle;
  const bool big = total > 0xF0000000u;
  std::deque<std::string> names;  // the names of tags registered for the output, as long as it is open
  bool written = handle.OpenSink(sink, big);
  for (uint32_t i = 0; written && i < pages.size(); ++i) written = WritePage(handle.get(), pages[i], i, rows, rowContext, threads, &names);
  written = handle.Close() && written;
  if (!written) *error = handle.SinkFailed() ? "" : handle.HadError() ? handle.Error() : "libtiff refused the page";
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
  page.signedSamples = input->sampleFormat == SAMPLEFORMAT_INT && !input->throughRgba && (page.bits == 8 || page.bits == 16);
  page.minIsWhite = grey && input->photometric == PHOTOMETRIC_MINISWHITE;
  page.alphaUnspecified = input->alphaUnspecified && (channels == 2 || channels == 4);
  uint16_t compression = input->compression == COMPRESSION_OJPEG ? COMPRESSION_JPEG : input->compression;
  if (compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW) compression = COMPRESSION_CCITTFAX3;
  page.predictor = input->predictor == 3 ? 2 : input->predictor;
  if (!WritesTiffCompression(compression, page.bits, channels)) {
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
  }
  return page;
}
