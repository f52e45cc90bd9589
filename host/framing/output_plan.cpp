// The encoders' settings for one framing, from the input and what the plan carries.
#include "host/framing/output_plan.h"

#include <algorithm>
#include <cmath>

// Derives encoder settings from the input's facts, the user's options and the page to be written.
// The PNG helpers stand alone: one picks the effort from the size of the raw rows, and two walk
// the input PNG's chunks again for its image data size and its background index. The JPEG part
// fills one JpegEncoding, in which the quality is settled first because the default subsampling
// and the reuse of the input's tables depend on it.
PngEffort EffortFor(PngCompression asked, const PngLayout& layout) {
  const uint64_t kSmallBytes = uint64_t{1} << 20;
  uint64_t bits = layout.palette.empty() ? uint64_t(layout.channels) * uint64_t(layout.bitDepth)
                                         : uint64_t(PaletteIndexBits(layout.palette.size() / 4));
  uint64_t bytes = uint64_t{layout.width} * layout.height * bits / 8;
  // An RGB picture of 600 x 500 at 8 bits has 900000 bytes of rows, under 1048576, and gets the
  // smallest file even where Fast was asked for.
  if (asked == PngCompression::Best || bytes <= kSmallBytes) return PngEffort::Smallest;
  return asked == PngCompression::Fast ? PngEffort::Fast : PngEffort::Standard;
}

uint64_t ImageDataGoal(const std::vector<uint8_t>& pngInput, int outDepth, int outColourType) {
  int depth = 0, colourType = 0;
  uint64_t imageData = 0;
  auto see = [&](const PngChunkView& chunk) {
    // IHDR starts with width and height, four bytes each, so the bit depth is at 8 and the colour
    // type at 9.
    if (chunk.type == "IHDR") depth = chunk.data[8], colourType = chunk.data[9];
    if (chunk.type == "IDAT") imageData += chunk.length;
  };
  if (pngInput.empty() || !WalkPngChunks(pngInput.data(), pngInput.size(), see)) return 0;
  if (depth != outDepth || colourType != outColourType) return 0;
  // A fiftieth is the 2 %: 1000000 bytes of image data allow 1020000.
  return imageData + imageData / 50;
}

void KeepBackgroundIndex(const std::vector<uint8_t>& pngInput, PngChunks* chunks) {
  PngChunkView index{};
  bool any = false;
  auto see = [&](const PngChunkView& view) {
    // One byte is the palette form of bKGD; grey takes two bytes and true colour six.
    if (view.type == "bKGD" && view.length == 1) index = view, any = true;
  };
  if (!WalkPngChunks(pngInput.data(), pngInput.size(), see) || !any) return;
  // Only replaces chunks already in the list; where it has no bKGD, none is added.
  for (size_t i = 0; i < chunks->size(); ++i) {
    if ((*chunks)[i].type == "bKGD") chunks->replace_data(i, index.data, 1);
  }
}

std::wstring SubsamplingName(ChromaSubsampling s) {
  switch (s) {
    case ChromaSubsampling::None444: return L"4:4:4";
    case ChromaSubsampling::Half422: return L"4:2:2";
    case ChromaSubsampling::Quarter420: return L"4:2:0";
    case ChromaSubsampling::Half440: return L"4:4:0";
    case ChromaSubsampling::Quarter411: return L"4:1:1";
    default: return L"";
  }
}

JpegEncoding JpegEncodingFor(const OutputPage& page, const InputImage& input, const InputFacts& facts,
                             const Carried& carried, const FrameOptions& options, ChromaSubsampling* asked) {
  JpegEncoding e;
  e.width = static_cast<uint32_t>(page.image->width);
  e.height = static_cast<uint32_t>(page.image->height);
  // Grey with alpha has two channels and becomes one component; colour with alpha becomes three.
  e.components = page.rows.channels >= 3 ? 3 : 1;
  e.blueFirst = e.components == 3 && page.image->layout == SampleLayout::Bgr8;
  // A value outside 1..100 counts as not asked for.
  const bool qualityAsked = options.quality >= 1 && options.quality <= 100;
  e.quality = qualityAsked                             ? options.quality
              : facts.isJpeg && facts.jpeg.quality > 0 ? facts.jpeg.quality
                                                       : 92;
  ChromaSubsampling byQuality = e.quality < 90 ? ChromaSubsampling::Quarter420 : ChromaSubsampling::None444;
  *asked = facts.isJpeg && facts.jpeg.components == 3 && e.components == 3 ? facts.jpeg.subsampling : byQuality;
  // Patterns of no name are written as the quality's: the measurement names the change.
  e.subsampling = *asked == ChromaSubsampling::Other ? byQuality : *asked;
  if (facts.isJpeg && facts.jpeg.components == e.components) {
    // These point into `facts`, which must outlive the use of the returned encoding. With 60 asked
    // for over an input of 90, the sampling factors are still the input's but its tables are not.
    e.samplingOf = &facts.jpeg;
    if (!qualityAsked || options.quality == facts.jpeg.quality) e.tablesOf = &facts.jpeg;
  }
  e.progressive = facts.isJpeg && facts.jpeg.progressive;
  if (facts.isJpeg) e.restartInterval = facts.jpeg.restartInterval;
  // A JPEG input's own segments hold its JFIF segment, or it had none.
  e.jfif = !carried.jpegSegmentsFromInput;
  e.segments = carried.jpegSegments;
  // JFIF holds whole numbers: dots an inch, or an aspect ratio.
  auto whole = [](double v) { return static_cast<uint16_t>(v > 0 ? std::min(std::floor(v + 0.5), 65535.0) : 0); };
  // Both must round to at least 1: 71.98 gives 72, but 0.4 gives 0 and leaves the density at its
  // default.
  if (whole(input.dpiX) != 0 && whole(input.dpiY) != 0) {
    e.densityUnit = input.unitless ? 0 : 1;
    e.densityX = whole(input.dpiX);
    e.densityY = whole(input.dpiY);
  }
  return e;
}

