// Area averaging with exact fractional weights, so that an overview of any ratio (not only
// halves) gets each source pixel's share once.
#include "host/image/reduced_copy.h"

#include <cstring>
#include <vector>

namespace {

// The weights, in 1/size parts of a source pixel, that destination cell `cell` of `cells` takes
// from each source pixel of `size`: a source pixel spans `cells` parts, a cell `size` parts.
struct Span {
  int32_t first = 0;
  std::vector<uint64_t> weights;
};

Span SpanOf(int32_t cell, int32_t cells, int32_t size) {
  const uint64_t from = uint64_t(cell) * uint64_t(size), to = from + uint64_t(size);  // in parts
  Span span;
  span.first = int32_t(from / uint64_t(cells));
  for (uint64_t pixel = uint64_t(span.first); pixel * uint64_t(cells) < to; ++pixel) {
    const uint64_t start = pixel * uint64_t(cells), end = start + uint64_t(cells);
    span.weights.push_back((end < to ? end : to) - (start > from ? start : from));
  }
  return span;
}

uint32_t SampleAt(const uint8_t* row, size_t index, int bytes) {
  return bytes == 2 ? uint32_t(row[2 * index]) | uint32_t(row[2 * index + 1]) << 8 : row[index];
}

}  // namespace

bool MakeReducedCopy(const HostImage& full, HostImage* reduced) {
  if (full.layout != reduced->layout || reduced->width > full.width || reduced->height > full.height ||
      reduced->width <= 0 || reduced->height <= 0) {
    return false;
  }
  const int bytes = BytesPerSampleOf(full.layout);
  const size_t channels = size_t(ChannelsOf(full.layout));
  std::vector<Span> columns;
  for (int32_t x = 0; x < reduced->width; ++x) columns.push_back(SpanOf(x, reduced->width, full.width));
  const uint64_t area = uint64_t(full.width) * uint64_t(full.height);  // the weights' sum for a cell
  std::vector<uint64_t> sums(size_t(reduced->width) * channels);
  for (int32_t y = 0; y < reduced->height; ++y) {
    const Span rows = SpanOf(y, reduced->height, full.height);
    std::fill(sums.begin(), sums.end(), 0);
    for (size_t r = 0; r < rows.weights.size(); ++r) {
      const uint8_t* source = full.Row(rows.first + int32_t(r));
      for (int32_t x = 0; x < reduced->width; ++x) {
        const Span& column = columns[size_t(x)];
        for (size_t c = 0; c < column.weights.size(); ++c) {
          const uint64_t weight = rows.weights[r] * column.weights[c];
          const size_t pixel = size_t(column.first) + c;
          for (size_t k = 0; k < channels; ++k) sums[size_t(x) * channels + k] += weight * SampleAt(source, pixel * channels + k, bytes);
        }
      }
    }
    uint8_t* out = reduced->Row(y);
    for (size_t i = 0; i < sums.size(); ++i) {
      const uint64_t mean = (sums[i] + area / 2) / area;
      if (bytes == 2) {
        out[2 * i] = uint8_t(mean);
        out[2 * i + 1] = uint8_t(mean >> 8);
      } else {
        out[i] = uint8_t(mean);
      }
    }
  }
  return true;
}
