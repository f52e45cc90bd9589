#include "host/tiff_writer.h"

#include <algorithm>
#include <cmath>

#include "host/little_endian.h"

namespace {

enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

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
  PutLittle32(&t.bytes, static_cast<uint32_t>(std::lround(dpi * 100)));
  PutLittle32(&t.bytes, 100);
  return t;
}

// The tags the writer sets from the layout; a carried tag of one of these numbers is not taken.
bool IsLayoutTag(uint16_t tag) {
  static const uint16_t kOwn[] = {254, 256, 257, 258, 259, 262, 273, 277, 278, 279,
                                  282, 283, 284, 296, 297, 338, 339};
  return std::find(std::begin(kOwn), std::end(kOwn), tag) != std::end(kOwn);
}

struct PagePlan {
  uint64_t stride = 0, rowsPerStrip = 0, pixelsAt = 0, pixelBytes = 0, directoryAt = 0, end = 0;
  std::vector<TiffTag> entries;  // sorted by tag
};

uint64_t Even(uint64_t offset) { return offset + (offset & 1); }

// The page's directory, its values behind it, each on an even offset.
std::vector<uint8_t> Directory(const PagePlan& plan, uint32_t next) {
  std::vector<uint8_t> out;
  PutLittle16(&out, static_cast<uint32_t>(plan.entries.size()));
  uint64_t valueAt = plan.directoryAt + 2 + 12 * plan.entries.size() + 4;
  std::vector<uint8_t> values;
  for (const TiffTag& t : plan.entries) {
    PutLittle16(&out, t.tag);
    PutLittle16(&out, t.type);
    PutLittle32(&out, t.count);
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
    plan.pixelBytes = plan.stride * page.height;
    // Strips of about 64 KiB, as readers expect; a row longer than that is a strip of its own.
    plan.rowsPerStrip = std::max<uint64_t>(1, std::min<uint64_t>(page.height, 65536 / plan.stride));
    const uint64_t strips = (page.height + plan.rowsPerStrip - 1) / plan.rowsPerStrip;
    if (strips > 0x3FFFFFFF) return false;
    std::vector<uint32_t> offsets, counts;
    for (uint64_t s = 0; s < strips; ++s) {
      const uint64_t first = s * plan.rowsPerStrip;
      offsets.push_back(static_cast<uint32_t>(plan.pixelsAt + first * plan.stride));
      counts.push_back(static_cast<uint32_t>(std::min<uint64_t>(plan.rowsPerStrip, page.height - first) * plan.stride));
    }
    const bool grey = page.channels <= 2, alpha = page.channels % 2 == 0;
    std::vector<TiffTag>& e = plan.entries;
    e.push_back(Longs(254, {0}));
    e.push_back(Longs(256, {page.width}));
    e.push_back(Longs(257, {page.height}));
    e.push_back(Shorts(258, std::vector<uint32_t>(static_cast<size_t>(page.channels), static_cast<uint32_t>(page.bitsPerSample))));
    e.push_back(Shorts(259, {1}));  // no compression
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
    if (pages.size() > 1) e.push_back(Shorts(297, {static_cast<uint32_t>(p), static_cast<uint32_t>(pages.size())}));
    if (alpha) e.push_back(Shorts(338, {2}));  // unassociated alpha
    for (const TiffTag& t : page.tags) {
      const bool taken = std::any_of(e.begin(), e.end(), [&](const TiffTag& own) { return own.tag == t.tag; });
      if (!IsLayoutTag(t.tag) && !taken) e.push_back(t);
    }
    std::stable_sort(e.begin(), e.end(), [](const TiffTag& a, const TiffTag& b) { return a.tag < b.tag; });
    plan.directoryAt = Even(plan.pixelsAt + plan.pixelBytes);
    plan.end = plan.directoryAt + DirectoryBytes(e);
    at = plan.end;
  }
  if (at > 0xFFFFFFFFu) return false;

  std::vector<uint8_t> head = {'I', 'I', 42, 0};
  PutLittle32(&head, static_cast<uint32_t>(plans[0].directoryAt));
  if (!sink(sinkContext, head.data(), head.size())) return false;
  for (size_t p = 0; p < pages.size(); ++p) {
    const PagePlan& plan = plans[p];
    std::vector<uint8_t> row(static_cast<size_t>(plan.stride));
    for (uint32_t y = 0; y < pages[p].height; ++y) {
      rows(rowContext, static_cast<uint32_t>(p), y, row.data());
      if (!sink(sinkContext, row.data(), row.size())) return false;
    }
    std::vector<uint8_t> directory;
    if (plan.directoryAt != plan.pixelsAt + plan.pixelBytes) directory.push_back(0);
    const uint32_t next = p + 1 < pages.size() ? static_cast<uint32_t>(plans[p + 1].directoryAt) : 0;
    const std::vector<uint8_t> ifd = Directory(plan, next);
    directory.insert(directory.end(), ifd.begin(), ifd.end());
    if (!sink(sinkContext, directory.data(), directory.size())) return false;
  }
  return true;
}
