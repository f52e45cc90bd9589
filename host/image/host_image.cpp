// The image model, the painting of runs into it and the row conversion; no Windows headers.
#include "host/image/host_image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

// Keeps a picture's samples in one of six layouts and does the work that depends on them:
// allocating, painting runs of blue-first 8-bit pixels, widening grey to colour, undoing
// premultiplied alpha, testing for grey or opaque pixels, and turning rows into a writer's format.
// ChannelsOf, BytesPerSampleOf and OrderOf describe a layout to the rest, so a new layout has to
// be added to them first. Painting can change the image's layout and move its buffer, so a layout,
// stride or row pointer taken before PaintSpan must be taken again after it.
int ChannelsOf(SampleLayout layout) {
  switch (layout) {
    case SampleLayout::Grey8:
    case SampleLayout::Grey16: return 1;
    case SampleLayout::Bgr8:
    case SampleLayout::Rgb16: return 3;
    case SampleLayout::Bgra8:
    case SampleLayout::Rgba16: return 4;
  }
  return 3;
}

int BytesPerSampleOf(SampleLayout layout) {
  return layout == SampleLayout::Grey16 || layout == SampleLayout::Rgb16 ||
                 layout == SampleLayout::Rgba16
             ? 2
             : 1;
}

bool HasAlpha(SampleLayout layout) { return ChannelsOf(layout) == 4; }
bool IsGrey(SampleLayout layout) { return ChannelsOf(layout) == 1; }

bool AllocatePixels(HostImage* image, int32_t width, int32_t height, SampleLayout layout) {
  if (width <= 0 || height <= 0) return false;
  size_t stride = static_cast<size_t>(width) * BytesPerPixelOf(layout);
  // Dividing the largest size by the stride tests the product without forming it, so an overflow
  // is refused rather than wrapped to a small buffer.
  if (static_cast<size_t>(height) > std::numeric_limits<size_t>::max() / stride) return false;
  image->width = width;
  image->height = height;
  image->layout = layout;
  // The old pixels are given up before the new ones are asked for, so that both need not be held
  // at once.
  image->pixels.clear();
  image->pixels.shrink_to_fit();
  image->pixels.resize(stride * static_cast<size_t>(height));
  return true;
}

// Both ends are inclusive, and the outputs are written only when true is returned. A run from -3
// to 5 in a row of width 4 becomes 0 to 3.
bool ClipRunToRow(int32_t first, int32_t last, int32_t width, int32_t* from, int32_t* to) {
  if (last < first || width <= 0) return false;
  int32_t clippedFrom = std::max<int32_t>(first, 0);
  int32_t clippedTo = std::min<int32_t>(last, width - 1);
  if (clippedTo < clippedFrom) return false;
  *from = clippedFrom;
  *to = clippedTo;
  return true;
}

namespace {

// The layout's sample positions of red, green, blue and alpha (in samples, not bytes).
struct SampleOrder {
  // An alpha of -1 means that the layout has none. Grey layouts give position 0 for all three
  // colours, so code reading red, green and blue gets the one sample three times.
  int red, green, blue, alpha;
};

SampleOrder OrderOf(SampleLayout layout) {
  switch (layout) {
    case SampleLayout::Grey8:
    case SampleLayout::Grey16: return {0, 0, 0, -1};
    case SampleLayout::Bgr8: return {2, 1, 0, -1};
    case SampleLayout::Bgra8: return {2, 1, 0, 3};
    case SampleLayout::Rgb16: return {0, 1, 2, -1};
    case SampleLayout::Rgba16: return {0, 1, 2, 3};
  }
  return {0, 1, 2, -1};
}

// Two-byte samples are kept low byte first whatever the machine's own order; LoadSample relies on
// the same order.
void StoreSample(uint8_t* pixel, int index, int bytes, uint32_t value) {
  if (bytes == 1) {
    pixel[index] = static_cast<uint8_t>(value);
  } else {
    pixel[2 * index] = static_cast<uint8_t>(value & 0xFF);
    pixel[2 * index + 1] = static_cast<uint8_t>(value >> 8);
  }
}

uint32_t LoadSample(const uint8_t* pixel, int index, int bytes) {
  if (bytes == 1) return pixel[index];
  return static_cast<uint32_t>(pixel[2 * index]) | static_cast<uint32_t>(pixel[2 * index + 1]) << 8;
}

bool RunIsGrey(const uint8_t* pixels, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + 3 * static_cast<size_t>(i);
    if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

// Paints count pixels from `out` on, `step` bytes apart: along a row, or down a column.
void PaintPixels(SampleLayout layout, uint8_t* out, size_t step, const uint8_t* pixels, int32_t count) {
  SampleOrder order = OrderOf(layout);
  int bytes = BytesPerSampleOf(layout);
  // Multiplying by 257 repeats the byte in both halves, so 0x12 becomes 0x1212 and 255 becomes
  // exactly 65535.
  uint32_t scale = bytes == 2 ? 257 : 1;
  uint32_t opaque = bytes == 2 ? 0xFFFF : 0xFF;
  // A plain copy is right only where the pixels touch; down a column the step is normally the
  // whole stride.
  if (layout == SampleLayout::Bgr8 && step == 3) {
    std::memcpy(out, pixels, static_cast<size_t>(count) * 3);
    return;
  }
  for (int32_t i = 0; i < count; ++i, out += step) {
    const uint8_t* p = pixels + 3 * static_cast<size_t>(i);
    if (IsGrey(layout)) {
      // One byte stands for the pixel, which holds because PaintSpan widens a grey image before a
      // coloured run gets here.
      StoreSample(out, 0, bytes, p[0] * scale);
      continue;
    }
    StoreSample(out, order.blue, bytes, p[0] * scale);
    StoreSample(out, order.green, bytes, p[1] * scale);
    StoreSample(out, order.red, bytes, p[2] * scale);
    if (order.alpha >= 0) StoreSample(out, order.alpha, bytes, opaque);
  }
}

}  // namespace

void ExpandGreyToColour(HostImage* image) {
  if (!IsGrey(image->layout)) return;
  int bytes = BytesPerSampleOf(image->layout);
  size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  // The resize comes before the layout changes: if it throws, the image is still a valid grey one.
  image->pixels.resize(count * 3 * static_cast<size_t>(bytes));
  image->layout = bytes == 2 ? SampleLayout::Rgb16 : SampleLayout::Bgr8;
  uint8_t* data = image->pixels.data();
  // Back to front, so that no grey sample is overwritten before it is read.
  for (size_t i = count; i-- > 0;) {
    for (int b = bytes - 1; b >= 0; --b) {
      uint8_t sample = data[i * bytes + b];
      // At 8 bits, pixel 2 is read from byte 2 and written to bytes 6 to 8, clear of the samples
      // still to be read.
      for (int c = 2; c >= 0; --c) data[(i * 3 + c) * bytes + b] = sample;
    }
  }
}

// Returns 1 when pixels were painted and 0 when nothing was. On a transposed target the caller's
// row is an image column and its columns are image rows, so width and height change places before
// clipping.
int32_t PaintSpan(SpanTarget* target, int32_t row, int32_t firstColumn, int32_t lastColumn, const uint8_t* pixels) {
  if (target == nullptr || target->image == nullptr || target->outOfMemory || pixels == nullptr) {
    return 0;
  }
  HostImage* image = target->image;
  const bool turned = target->transposed;
  const int32_t width = turned ? image->height : image->width;
  const int32_t height = turned ? image->width : image->height;
  if (row < 0 || row >= height) return 0;
  int32_t from = 0, to = 0;
  if (!ClipRunToRow(firstColumn, lastColumn, width, &from, &to)) return 0;
  // Skips the pixels clipped off at the left: a run starting at -3 drops its first 9 bytes. The
  // subtraction is in 64 bits because a far negative start would overflow 32.
  const uint8_t* inside = pixels + static_cast<size_t>(int64_t{from} - firstColumn) * 3;
  int32_t count = to - from + 1;
  // Only the part inside the image is tested, so colour that was clipped away does not widen a
  // grey image.
  if (IsGrey(image->layout) && !RunIsGrey(inside, count)) {
    try {
      ExpandGreyToColour(image);
    } catch (const std::bad_alloc&) {
      // Once set, this makes later calls on the target return at once.
      target->outOfMemory = true;
      return 0;
    }
  }
  // Taken after the widening, which changes the pixel size.
  const size_t pixelBytes = BytesPerPixelOf(image->layout);
  if (turned) {
    // Row 5, columns 2 to 4, paints image column 5 in rows 2 to 4, one stride apart.
    PaintPixels(image->layout, image->Row(from) + static_cast<size_t>(row) * pixelBytes, image->Stride(), inside, count);
  } else {
    PaintPixels(image->layout, image->Row(row) + static_cast<size_t>(from) * pixelBytes, pixelBytes, inside, count);
  }
  target->paintedInside += count;
  return 1;
}

// Divides the colours by alpha in place, so a second call would divide them again.
void UnpremultiplyAlpha(HostImage* image) {
  if (!HasAlpha(image->layout)) return;
  const int bytes = BytesPerSampleOf(image->layout);
  const uint64_t top = bytes == 2 ? 0xFFFF : 0xFF;
  const size_t pixelBytes = BytesPerPixelOf(image->layout);
  const SampleOrder order = OrderOf(image->layout);
  for (int32_t y = 0; y < image->height; ++y) {
    uint8_t* p = image->Row(y);
    for (int32_t x = 0; x < image->width; ++x, p += pixelBytes) {
      const uint64_t alpha = LoadSample(p, order.alpha, bytes);
      // In ImageMagick's own steps, in 16-bit units and doubles, so that ties fall its way.
      const double scale = bytes == 2 ? 1.0 : 257.0;
      // At 8 bits, colour 50 under alpha 128 gives 50 * 255 / 128 + 0.5, about 100.1, stored as
      // 100.
      const double reciprocal = alpha == 0 ? 0.0 : 1.0 / (alpha * scale / 65535.0);
      for (int index : {order.red, order.green, order.blue}) {
        const uint64_t colour = LoadSample(p, index, bytes);
        const double wide = colour * scale * reciprocal / scale + 0.5;
        // Zero stays zero; a colour above its alpha, or any other colour under zero alpha, becomes
        // the maximum. Comparing before the cast keeps the result within the sample.
        const uint64_t straight = colour == 0 ? 0 : alpha == 0 || wide >= top ? top : static_cast<uint64_t>(wide);
        StoreSample(p, index, bytes, static_cast<uint32_t>(straight));
      }
    }
  }
}

// Grey means exactly equal samples, with no tolerance; alpha is not looked at.
bool AllPixelsGrey(const HostImage& image) {
  if (IsGrey(image.layout)) return true;
  SampleOrder order = OrderOf(image.layout);
  int bytes = BytesPerSampleOf(image.layout);
  size_t pixelBytes = BytesPerPixelOf(image.layout);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* p = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x, p += pixelBytes) {
      uint32_t green = LoadSample(p, order.green, bytes);
      if (LoadSample(p, order.red, bytes) != green || LoadSample(p, order.blue, bytes) != green) {
        return false;
      }
    }
  }
  return true;
}

bool AllPixelsOpaque(const HostImage& image) {
  if (!HasAlpha(image.layout)) return true;
  int bytes = BytesPerSampleOf(image.layout);
  uint32_t opaque = bytes == 2 ? 0xFFFF : 0xFF;
  size_t pixelBytes = BytesPerPixelOf(image.layout);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* p = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x, p += pixelBytes) {
      // Both layouts with alpha keep it at position 3.
      if (LoadSample(p, 3, bytes) != opaque) return false;
    }
  }
  return true;
}

namespace {

void PutSample(uint8_t* out, int index, const RowFormat& format, uint32_t value) {
  if (format.bytesPerSample == 1) {
    out[index] = static_cast<uint8_t>(value);
    return;
  }
  uint8_t low = static_cast<uint8_t>(value & 0xFF), high = static_cast<uint8_t>(value >> 8);
  out[2 * index] = format.bigEndian ? high : low;
  out[2 * index + 1] = format.bigEndian ? low : high;
}

// Rows that only swap red and blue at 8 bits (the common photograph) skip the general loop.
bool ConvertBgr8Quickly(const uint8_t* in, int32_t width, const RowFormat& format, uint8_t* out) {
  // False means that nothing was written and ConvertRow must take its general loop.
  if (format.channels != 3 || format.bytesPerSample != 1) return false;
  if (format.blueFirst) {
    std::memcpy(out, in, static_cast<size_t>(width) * 3);
    return true;
  }
  for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
  return true;
}

}  // namespace

void ConvertRow(const HostImage& image, int32_t row, const RowFormat& format, uint8_t* out) {
  const uint8_t* in = image.Row(row);
  if (image.layout == SampleLayout::Bgr8 && ConvertBgr8Quickly(in, image.width, format, out)) return;
  SampleOrder order = OrderOf(image.layout);
  int inBytes = BytesPerSampleOf(image.layout);
  size_t inPixel = BytesPerPixelOf(image.layout), outPixel = format.BytesPerPixel();
  uint32_t opaque = inBytes == 2 ? 0xFFFF : 0xFF;
  auto depth = [&](uint32_t v) {
    if (inBytes == format.bytesPerSample) return v;
    // Going down to 8 bits rounds to the nearest: 1000 gives 287767 / 65535, so 4, where dropping
    // the low byte would give 3. The largest product still fits in 32 bits.
    return inBytes == 2 ? (v * 255 + 32767) / 65535 : v * 257;
  };
  for (int32_t x = 0; x < image.width; ++x, in += inPixel, out += outPixel) {
    uint32_t red = depth(LoadSample(in, order.red, inBytes));
    uint32_t green = depth(LoadSample(in, order.green, inBytes));
    uint32_t blue = depth(LoadSample(in, order.blue, inBytes));
    uint32_t alpha = depth(order.alpha >= 0 ? LoadSample(in, order.alpha, inBytes) : opaque);
    if (format.channels <= 2) {
      // Grey output takes green alone, not a weighted mix, so it is faithful only for pixels whose
      // three colours are equal, as AllPixelsGrey tests.
      PutSample(out, 0, format, green);
      if (format.channels == 2) PutSample(out, 1, format, alpha);
      continue;
    }
    PutSample(out, 0, format, format.blueFirst ? blue : red);
    PutSample(out, 1, format, green);
    PutSample(out, 2, format, format.blueFirst ? red : blue);
    if (format.channels == 4) PutSample(out, 3, format, alpha);
  }
}
