// The host stand-in's image, held once in the decoder's own layout (8 or 16 bits a sample, grey
// or colour, with or without alpha), the painting of the plug-in's 3-byte runs into
// it, and the conversion of its rows into what an encoder takes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Sample orders: 8-bit colour blue first, 16-bit colour red first, 16-bit samples little-endian.
enum class SampleLayout { Grey8, Grey16, Bgr8, Bgra8, Rgb16, Rgba16 };

int ChannelsOf(SampleLayout layout);
int BytesPerSampleOf(SampleLayout layout);
bool HasAlpha(SampleLayout layout);
bool IsGrey(SampleLayout layout);
inline size_t BytesPerPixelOf(SampleLayout layout) {
  return static_cast<size_t>(ChannelsOf(layout)) * static_cast<size_t>(BytesPerSampleOf(layout));
}

struct HostImage {
  int32_t width = 0;
  int32_t height = 0;
  SampleLayout layout = SampleLayout::Bgr8;
  std::vector<uint8_t> pixels;  // rows top first, no padding

  size_t Stride() const { return static_cast<size_t>(width) * BytesPerPixelOf(layout); }
  uint8_t* Row(int32_t row) { return pixels.data() + static_cast<size_t>(row) * Stride(); }
  const uint8_t* Row(int32_t row) const { return pixels.data() + static_cast<size_t>(row) * Stride(); }
};

// Sizes the pixel buffer for width x height in the layout; false when the byte count does not fit
// in size_t. Throws std::bad_alloc as a vector does.
bool AllocatePixels(HostImage* image, int32_t width, int32_t height, SampleLayout layout);

// Where runs are painted, and what painting them did.
struct SpanTarget {
  HostImage* image = nullptr;
  // The plug-in is handed the image as a viewer shows it turned a quarter (width and height
  // swapped): its row r is the image's column r, and its column c the image's row c.
  bool transposed = false;
  int64_t paintedInside = 0;  // pixels of runs that fell inside the image
  bool outOfMemory = false;   // a grey image could not grow into colour; later runs are dropped
};

// Paints a run of 3-byte pixels (blue, green, red) into the target, clipped to the image (as the
// plug-in sees it); pixel 0 belongs to firstColumn. A colour c becomes c x 257 at 16 bits; a
// painted pixel is opaque. A grey image turns into colour (same samples) the first time a run
// brings a colour that is not grey.
int32_t PaintSpan(SpanTarget* target, int32_t row, int32_t firstColumn, int32_t lastColumn, const uint8_t* pixels);

// The columns of [first, last] inside [0, width), as [*from, *to]; false when there are none.
bool ClipRunToRow(int32_t first, int32_t last, int32_t width, int32_t* from, int32_t* to);

// Grey8 -> Bgr8 and Grey16 -> Rgb16, every sample kept; other layouts are left as they are.
void ExpandGreyToColour(HostImage* image);

// Colours multiplied by their alpha (a TIFF's associated alpha) divided by it again, rounded to
// nearest as ImageMagick reads such a file; a colour above its alpha, or any colour at alpha 0
// but black, comes out as the largest value. Layouts without alpha are left as they are.
void UnpremultiplyAlpha(HostImage* image);

// Whether every pixel's colour is grey (red, green and blue equal), ignoring alpha.
bool AllPixelsGrey(const HostImage& image);
// Whether every pixel is opaque (always true for layouts without alpha).
bool AllPixelsOpaque(const HostImage& image);

// A row layout an encoder takes: channels 1 grey, 2 grey and alpha, 3 colour, 4 colour and alpha.
struct RowFormat {
  int channels = 3;
  int bytesPerSample = 1;
  bool blueFirst = false;  // B, G, R order for colour, otherwise R, G, B
  bool bigEndian = false;  // 16-bit samples
  size_t BytesPerPixel() const { return static_cast<size_t>(channels) * bytesPerSample; }
};

// One row of the image in that format. Colour to grey takes the green sample (meant for images
// whose pixels are all grey); missing alpha is opaque; 16 to 8 bits rounds to nearest.
void ConvertRow(const HostImage& image, int32_t row, const RowFormat& format, uint8_t* out);
