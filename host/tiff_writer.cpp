/*
 * Writes a little-endian TIFF front to back in two passes. The first plans each page: it checks
 * the layout, finds the offset and size of its strips, gathers the tags and places the directory
 * behind the pixels. The second sends the header, then each page's strips and directory, at the
 * offsets already planned. The passes must agree to the byte, so the row source has to give a
 * deflated page the same rows both times. File offsets are 32-bit, and a plan that passes them is
 * refused before the sink gets anything.
 */
#include "host/tiff_writer.h"

#include <algorithm>
#include <cmath>

#include <zlib.h>

#include "host/little_endian.h"

namespace {

enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// The count is of values, not bytes: bits per sample {8, 8, 8} gives count 3 and 6 bytes, too many
// to sit in the entry itself.
TiffTag Shorts(uint16_t tag, const std::vector<uint32_t>& values) {
  TiffTag t{tag, kShort, static_cast<uint32_t>(values.size()), {}};
  for (uint32_t v : values) PutLittle16(&t.bytes, v);
  return t;
}

TiffTag Longs(uint16_t tag, const std::vector<uint32_t>& values) {
  TiffTag t{tag, kLong, static_cast<uint32_t>(values.size()), {}};
  for (uint32_t v : values) PutLittle32(&t.bytes, v);
  return t;
}

// Dots an inch as a fraction of whole hundredths.
TiffTag Resolution(uint16_t tag, double dpi) {
  TiffTag t{tag, kRational, 1, {}};
  // 72.5 dots an inch becomes 7250 over 100. The two numbers count as one value of 8 bytes, so it
  // goes behind the directory.
  PutLittle32(&t.bytes, static_cast<uint32_t>(std::lround(dpi * 100)));
  PutLittle32(&t.bytes, 100);
  return t;
}

// The tags the writer sets from the layout; a carried tag of one of these numbers is not taken.
bool IsLayoutTag(uint16_t tag) {
  // These are refused even where the page gets none of its own: without a resolution in the
  // layout, a carried 282 is still dropped.
  static const uint16_t kOwn[] = {254, 256, 257, 258, 259, 262, 273, 277, 278, 279,
                                  282, 283, 284, 296, 297, 317, 338, 339};
  return std::find(std::begin(kOwn), std::end(kOwn), tag) != std::end(kOwn);
}

// Fixed in the first pass and only read in the second. Offsets are from the file's start;
// pixelBytes leaves out the byte that may pad directoryAt to even.
struct PagePlan {
  uint64_t stride = 0, rowsPerStrip = 0, pixelsAt = 0, pixelBytes = 0, directoryAt = 0, end = 0;
  std::vector<TiffTag> entries;  // sorted by tag
};

uint64_t Even(uint64_t offset) { return offset + (offset & 1); }

// Horizontal differencing (predictor 2): each sample less the one a pixel before it, wrapping,
// from the row's end so that each takes its neighbour's own value; 16-bit samples as numbers.
void Difference(std::vector<uint8_t>* row, int channels, int bitsPerSample) {
  uint8_t* b = row->data();
  if (bitsPerSample == 8) {
    // Stops at the second pixel, as the first has no neighbour and stays whole. RGB 10 20 30, 12
    // 19 30 becomes 10 20 30, 2 255 0.
    for (size_t i = row->size(); i-- > static_cast<size_t>(channels);) b[i] = static_cast<uint8_t>(b[i] - b[i - channels]);
    return;
  }
  const size_t step = 2 * static_cast<size_t>(channels);
  // Here i is one past the sample's last byte. As numbers 0x0100 less 0x00FF is 1; byte by byte it
  // would come out as 0x0101.
  for (size_t i = row->size(); i >= step + 2; i -= 2) {
    const uint16_t value = static_cast<uint16_t>(b[i - 2] | b[i - 1] << 8);
    const uint16_t before = static_cast<uint16_t>(b[i - 2 - step] | b[i - 1 - step] << 8);
    const uint16_t d = static_cast<uint16_t>(value - before);
    b[i - 2] = static_cast<uint8_t>(d);
    b[i - 1] = static_cast<uint8_t>(d >> 8);
  }
}

// Rows first..first+count-1 of a page, as the strip holds them, handed to `out` piece by piece;
// false when `out` refuses them or zlib has no memory.
template <typename Out>
bool EmitStrip(const TiffPageLayout& page, uint32_t index, uint64_t first, uint64_t count,
               TiffRowSource rows, void* rowContext, std::vector<uint8_t>* row, Out out) {
  if (!page.deflate) {
    for (uint64_t y = first; y < first + count; ++y) {
      rows(rowContext, index, static_cast<uint32_t>(y), row->data());
      if (!out(row->data(), row->size())) return false;
    }
    return true;
  }
  z_stream z{};
  // The fastest level: strips are compressed twice, and a differenced photo loses little by it.
  if (deflateInit(&z, 1) != Z_OK) return false;
  uint8_t buffer[65536];
  bool ok = true;
  // One turn more than there are rows: the last brings no input and only finishes the stream.
  for (uint64_t y = first; ok && y <= first + count; ++y) {
    const bool last = y == first + count;
    if (!last) {
      rows(rowContext, index, static_cast<uint32_t>(y), row->data());
      Difference(row, page.channels, page.bitsPerSample);
      z.next_in = row->data();
      z.avail_in = static_cast<uInt>(row->size());
    }
    int status = Z_OK;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      const size_t made = sizeof buffer - z.avail_out;
      // A full buffer means zlib may hold more, so it is asked again even with no input left. If
      // nothing more comes it reports Z_BUF_ERROR, which does not end the strip; only
      // Z_STREAM_ERROR or a refusal does.
      ok = status != Z_STREAM_ERROR && (made == 0 || out(buffer, made));
    } while (ok && (last ? status != Z_STREAM_END : z.avail_in > 0 || z.avail_out == 0));
  }
  deflateEnd(&z);
  return ok;
}

// The page's directory, its values behind it, each on an even offset.
std::vector<uint8_t> Directory(const PagePlan& plan, uint32_t next) {
  std::vector<uint8_t> out;
  PutLittle16(&out, static_cast<uint32_t>(plan.entries.size()));
  // The count, 12 bytes an entry and the next directory's offset come first: with 12 entries at
  // 1000, values start at 1150.
  uint64_t valueAt = plan.directoryAt + 2 + 12 * plan.entries.size() + 4;
  std::vector<uint8_t> values;
  for (const TiffTag& t : plan.entries) {
    PutLittle16(&out, t.tag);
    PutLittle16(&out, t.type);
    PutLittle32(&out, t.count);
    // Up to 4 bytes sit in the entry itself, at its start and zero-filled; a longer value leaves
    // its offset there.
    if (t.bytes.size() <= 4) {
      std::vector<uint8_t> inline4 = t.bytes;
      inline4.resize(4, 0);
      out.insert(out.end(), inline4.begin(), inline4.end());
    } else {
      PutLittle32(&out, static_cast<uint32_t>(valueAt + values.size()));
      values.insert(values.end(), t.bytes.begin(), t.bytes.end());
      if (values.size() & 1) values.push_back(0);
    }
  }
  PutLittle32(&out, next);
  out.insert(out.end(), values.begin(), values.end());
  return out;
}

// Must add up to what Directory produces, inline limit and padding included, because the next
// page's pixels are placed by it.
uint64_t DirectoryBytes(const std::vector<TiffTag>& entries) {
  uint64_t size = 2 + 12 * entries.size() + 4;
  for (const TiffTag& t : entries) {
    if (t.bytes.size() > 4) size += Even(t.bytes.size());
  }
  return size;
}

}  // namespace

bool WriteTiff(const std::vector<TiffPageLayout>& pages, TiffRowSource rows, void* rowContext,
               ByteSink sink, void* sinkContext) {
  if (pages.empty()) return false;
  std::vector<PagePlan> plans(pages.size());
  uint64_t at = 8;
  for (size_t p = 0; p < pages.size(); ++p) {
    const TiffPageLayout& page = pages[p];
    PagePlan& plan = plans[p];
    if (page.width == 0 || page.height == 0 || page.channels < 1 || page.channels > 4 ||
        (page.bitsPerSample != 8 && page.bitsPerSample != 16)) {
      return false;
    }
    plan.stride = uint64_t{page.width} * page.channels * (page.bitsPerSample / 8);
    plan.pixelsAt = at;
    // Strips of about 64 KiB, as readers expect; a row longer than that is a strip of its own.
    plan.rowsPerStrip = std::max<uint64_t>(1, std::min<uint64_t>(page.height, 65536 / plan.stride));
    // A 1000-pixel RGB row of 8-bit samples is 3000 bytes, so 21 rows make a strip; 100 rows need
    // 5 strips, the last of 16. A row over 65536 bytes divides to 0 and is raised to 1.
    const uint64_t strips = (page.height + plan.rowsPerStrip - 1) / plan.rowsPerStrip;
    if (strips > 0x3FFFFFFF) return false;
    // A deflated strip's size is known once it is compressed: it is compressed twice, once to
    // count its bytes for the directory and once to write them, so no strip is held.
    if (!page.deflate && plan.pixelsAt + plan.stride * page.height > 0xFFFFFFFFu) return false;
    if (plan.stride > 0xFFFFFFFFu) return false;
    std::vector<uint32_t> offsets, counts;
    std::vector<uint8_t> row(page.deflate ? static_cast<size_t>(plan.stride) : 0);
    plan.pixelBytes = 0;
    for (uint64_t s = 0; s < strips; ++s) {
      const uint64_t first = s * plan.rowsPerStrip;
      const uint64_t count = std::min<uint64_t>(plan.rowsPerStrip, page.height - first);
      uint64_t bytes = count * plan.stride;
      if (page.deflate) {
        bytes = 0;
        const auto tally = [&](const uint8_t*, size_t n) { return (bytes += n) <= 0xFFFFFFFFu; };
        if (!EmitStrip(page, static_cast<uint32_t>(p), first, count, rows, rowContext, &row, tally)) return false;
      }
      if (plan.pixelsAt + plan.pixelBytes + bytes > 0xFFFFFFFFu) return false;
      offsets.push_back(static_cast<uint32_t>(plan.pixelsAt + plan.pixelBytes));
      counts.push_back(static_cast<uint32_t>(bytes));
      plan.pixelBytes += bytes;
    }
    const bool grey = page.channels <= 2, alpha = page.channels % 2 == 0;
    std::vector<TiffTag>& e = plan.entries;
    e.push_back(Longs(254, {0}));
    e.push_back(Longs(256, {page.width}));
    e.push_back(Longs(257, {page.height}));
    e.push_back(Shorts(258, std::vector<uint32_t>(static_cast<size_t>(page.channels), static_cast<uint32_t>(page.bitsPerSample))));
    e.push_back(Shorts(259, {page.deflate ? 8u : 1u}));
    e.push_back(Shorts(262, {grey ? 1u : 2u}));  // black is zero, or RGB
    e.push_back(Longs(273, offsets));
    e.push_back(Shorts(277, {static_cast<uint32_t>(page.channels)}));
    e.push_back(Longs(278, {static_cast<uint32_t>(plan.rowsPerStrip)}));
    e.push_back(Longs(279, counts));
    if (page.dpiX > 0 && page.dpiY > 0) {
      e.push_back(Resolution(282, page.dpiX));
      e.push_back(Resolution(283, page.dpiY));
      e.push_back(Shorts(296, {2}));  // inches
    }
    e.push_back(Shorts(284, {1}));  // samples interleaved
    if (page.deflate) e.push_back(Shorts(317, {2}));  // horizontal differencing
    if (pages.size() > 1) e.push_back(Shorts(297, {static_cast<uint32_t>(p), static_cast<uint32_t>(pages.size())}));
    if (alpha) e.push_back(Shorts(338, {2}));  // unassociated alpha
    for (const TiffTag& t : page.tags) {
      // Earlier carried tags are in e too, so of two with one number the first is kept.
      const bool taken = std::any_of(e.begin(), e.end(), [&](const TiffTag& own) { return own.tag == t.tag; });
      if (!IsLayoutTag(t.tag) && !taken) e.push_back(t);
    }
    // Entries must ascend by tag, and they were not added in order (296 before 284).
    std::stable_sort(e.begin(), e.end(), [](const TiffTag& a, const TiffTag& b) { return a.tag < b.tag; });
    plan.directoryAt = Even(plan.pixelsAt + plan.pixelBytes);
    plan.end = plan.directoryAt + DirectoryBytes(e);
    at = plan.end;
  }
  // The planned offsets lie below this end, so the 32-bit casts from here on lose nothing.
  if (at > 0xFFFFFFFFu) return false;

  std::vector<uint8_t> head = {'I', 'I', 42, 0};
  PutLittle32(&head, static_cast<uint32_t>(plans[0].directoryAt));
  if (!sink(sinkContext, head.data(), head.size())) return false;
  for (size_t p = 0; p < pages.size(); ++p) {
    const PagePlan& plan = plans[p];
    std::vector<uint8_t> row(static_cast<size_t>(plan.stride));
    const auto write = [&](const uint8_t* bytes, size_t n) { return sink(sinkContext, bytes, n); };
    for (uint64_t first = 0; first < pages[p].height; first += plan.rowsPerStrip) {
      const uint64_t count = std::min<uint64_t>(plan.rowsPerStrip, pages[p].height - first);
      // The same rows at the same level give the sizes already in the plan. A failure here leaves
      // a partial file with the sink.
      if (!EmitStrip(pages[p], static_cast<uint32_t>(p), first, count, rows, rowContext, &row, write)) return false;
    }
    std::vector<uint8_t> directory;
    // One zero byte after pixels that end on an odd offset: an end at 1007 puts the directory at
    // 1008.
    if (plan.directoryAt != plan.pixelsAt + plan.pixelBytes) directory.push_back(0);
    // Links to the next page's directory, whose place is already known; 0 ends the chain.
    const uint32_t next = p + 1 < pages.size() ? static_cast<uint32_t>(plans[p + 1].directoryAt) : 0;
    const std::vector<uint8_t> ifd = Directory(plan, next);
    directory.insert(directory.end(), ifd.begin(), ifd.end());
    if (!sink(sinkContext, directory.data(), directory.size())) return false;
  }
  return true;
}
