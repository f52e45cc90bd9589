// One file's framing over files held in memory and a plug-in that draws a thin border: each
// route frames every page it writes with one run of the plug-in, keeps what it does not frame,
// and a failure anywhere is reported and leaves nothing in place.
#include "host/framing/frame_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/border_runs.h"
#include "host/formats/bmp/bmp_writer.h"
#include "host/formats/input_image.h"
#include "host/formats/png/png_codec.h"
#include "host/formats/tiff/tiff_writer.h"
#include "host/tests/jpeg_test_files.h"

namespace {

// The input, and the output as it stood when put in place.
struct MemoryFiles {
  std::vector<uint8_t> input;
  Failure inputFailure;  // Framed: the input is read
  size_t outputTakes = SIZE_MAX;  // bytes the output takes before it refuses more
  bool begun = false;
  bool inPlace = false;
  std::vector<uint8_t> output;
};

struct Written {
  std::vector<uint8_t> bytes;
  size_t takes;
  bool refused = false;  // as a system's error of writing
};

bool Append(void* context, const uint8_t* bytes, size_t count) {
  auto* w = static_cast<Written*>(context);
  w->refused = w->refused || count > w->takes - std::min(w->takes, w->bytes.size());
  if (w->refused) return false;
  w->bytes.insert(w->bytes.end(), bytes, bytes + count);
  return true;
}
bool WriteAt(void* context, uint64_t offset, const uint8_t* bytes, size_t count) {
  auto* w = static_cast<Written*>(context);
  w->refused = w->refused || offset + count > w->takes;
  if (w->refused) return false;
  if (w->bytes.size() < offset + count) w->bytes.resize(offset + count);
  std::memcpy(w->bytes.data() + offset, bytes, count);
  return true;
}
bool ReadAt(void* context, uint64_t offset, uint8_t* bytes, size_t count) {
  auto* w = static_cast<Written*>(context);
  if (offset + count > w->bytes.size()) return false;
  std::memcpy(bytes, w->bytes.data() + offset, count);
  return true;
}
Failure Why(void* context, const Failure* otherwise) {
  if (static_cast<Written*>(context)->refused || otherwise == nullptr) return {FrameStatus::WriteFailed, L"refused"};
  return *otherwise;
}

bool ReadInput(void* context, std::vector<uint8_t>* bytes, Failure* failure) {
  auto* files = static_cast<MemoryFiles*>(context);
  if (files->inputFailure.status != FrameStatus::Framed) {
    *failure = files->inputFailure;
    return false;
  }
  *bytes = files->input;
  return true;
}
bool WriteOutput(void* context, const FillOutput& fill, Failure* failure) {
  auto* files = static_cast<MemoryFiles*>(context);
  files->begun = true;
  Written written{{}, files->outputTakes, false};
  if (!fill(OutputSink{&written, &Append, &WriteAt, &ReadAt, &Why}, failure)) return false;
  files->output = written.bytes;
  files->inPlace = true;
  return true;
}

// Draws a border two pixels wide in its colour, as the plug-in hands runs to the host's writer:
// whole units of a JPEG's shared chroma on pictures of even sizes.
struct Border {
  uint8_t bgr[3] = {0, 0, 255};
  int32_t returns = 1;
  std::vector<std::pair<int32_t, int32_t>> sizes;  // of each run
};

int32_t DrawBorder(void* context, int32_t width, int32_t height, void* writerLocation) {
  auto* border = static_cast<Border*>(context);
  border->sizes.emplace_back(width, height);
  const SpanWriter write = *static_cast<SpanWriter*>(writerLocation);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (size_t x = 0; x < row.size(); x += 3) std::memcpy(&row[x], border->bgr, 3);
  for (int32_t y = 0; y < height; ++y) {
    if (y < 2 || y >= height - 2) {
      write(y, 0, width - 1, row.data(), -1);
    } else {
      write(y, 0, 1, row.data(), -1);
      write(y, width - 2, width - 1, row.data(), -1);
    }
  }
  return border->returns;
}

using SampleFn = uint8_t (*)(uint32_t x, uint32_t y, int channel);

// A picture of fine detail: lossy coding changes it wherever it is coded again.
uint8_t Detail(uint32_t x, uint32_t y, int channel) {
  return static_cast<uint8_t>(40 + ((x * 37 + y * 91 + static_cast<uint32_t>(channel) * 53) ^ (x * y)) % 150);
}

// A smooth one, which a JPEG keeps closely, none of it near the border's red (up to 60 pixels
// across).
uint8_t Sample(uint32_t x, uint32_t y, int channel) {
  return static_cast<uint8_t>(60 + x + y * 2 + static_cast<uint32_t>(channel) * 20);
}

HostImage Picture(int32_t w, int32_t h, bool grey, uint32_t seed = 0) {
  HostImage image;
  AllocatePixels(&image, w, h, grey ? SampleLayout::Grey8 : SampleLayout::Bgr8);
  const int channels = grey ? 1 : 3;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Blue first: red is sample 0, as in the JPEGs the library makes.
        image.Row(y)[x * channels + c] =
            Sample(static_cast<uint32_t>(x) + seed, static_cast<uint32_t>(y), grey ? 0 : 2 - c);
      }
    }
  }
  return image;
}

struct Rows {
  const HostImage* image;
  RowFormat format;
};
void FillRows(void* context, uint32_t row, uint8_t* out) {
  auto* rows = static_cast<Rows*>(context);
  ConvertRow(*rows->image, static_cast<int32_t>(row), rows->format, out);
}
void FillPages(void* context, uint32_t page, uint32_t row, uint8_t* out) {
  const auto& pages = *static_cast<const std::vector<HostImage>*>(context);
  ConvertRow(pages[page], static_cast<int32_t>(row), {3, 1, false, false}, out);
}
bool Collect(void* context, const uint8_t* bytes, size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), bytes, bytes + count);
  return true;
}

std::vector<uint8_t> Png(const HostImage& image, int channels) {
  PngLayout layout;
  layout.width = static_cast<uint32_t>(image.width);
  layout.height = static_cast<uint32_t>(image.height);
  layout.channels = channels;
  Rows rows{&image, {channels, 1, false, false}};
  std::vector<uint8_t> out;
  EXPECT_TRUE(WritePng(layout, &FillRows, &rows, {}, PngEffort{}, &Collect, &out));
  return out;
}

std::vector<uint8_t> Jpeg(uint32_t w, uint32_t h, bool grey, int quality, SampleFn sample = &Sample) {
  return LibraryJpeg(w, h, grey ? JCS_GRAYSCALE : JCS_RGB, grey ? 1 : 3,
                     [&](jpeg_compress_struct* c) { jpeg_set_quality(c, quality, TRUE); }, sample);
}

std::vector<uint8_t> Tiff(const std::vector<HostImage>& pages) {
  std::vector<TiffOutputPage> plans;
  for (const HostImage& page : pages) plans.push_back(PlanTiffOutputPage(page, 3, nullptr));
  Written out{{}, SIZE_MAX, false};
  std::string error;
  EXPECT_TRUE(WriteTiffPages(plans, &FillPages, const_cast<std::vector<HostImage>*>(&pages),
                             TiffSink{&out, &WriteAt, &ReadAt}, &error, 1))
      << error;
  return out.bytes;
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A classic little-endian TIFF whose chain of pages breaks after page `last`: its link points
// past the file's end.
std::vector<uint8_t> BrokenAfter(std::vector<uint8_t> tiff, int last) {
  uint32_t directory = Get32(tiff, 4);
  for (int page = 1;; ++page) {
    const size_t link = directory + 2 + 12 * size_t{static_cast<uint16_t>(tiff[directory] | tiff[directory + 1] << 8)};
    if (page == last) {
      const uint32_t beyond = static_cast<uint32_t>(tiff.size() + 100);
      for (int i = 0; i < 4; ++i) tiff[link + i] = static_cast<uint8_t>(beyond >> (8 * i));
      return tiff;
    }
    directory = Get32(tiff, link);
  }
}

std::vector<uint8_t> Bmp(const HostImage& image) {
  BmpLayout layout;
  layout.width = static_cast<uint32_t>(image.width);
  layout.height = static_cast<uint32_t>(image.height);
  Rows rows{&image, {3, 1, true, false}};
  std::vector<uint8_t> out;
  EXPECT_TRUE(WriteBmp(layout, &FillRows, &rows, &Collect, &out));
  return out;
}

FrameOptions Options() {
  FrameOptions options;
  options.codecThreads = 2;
  options.limits.maxPixelBytes = uint64_t{1} << 30;
  return options;
}

FrameResult Frame(MemoryFiles* files, Border* border, ImageFormat out, const FrameOptions& options = Options()) {
  FileAccess access{files, &ReadInput, &WriteOutput, false};
  return FrameImage(FilterRun{&DrawBorder, border}, access, out, options);
}

// Every page of a file, decoded as 8-bit RGB.
std::vector<HostImage> Decoded(const std::vector<uint8_t>& bytes) {
  InputImage input;
  ImageLimits limits;
  limits.maxPixelBytes = uint64_t{1} << 30;
  std::vector<HostImage> pages;
  if (OpenInputImage(bytes, limits, &input).status != DecodeStatus::Decoded) return pages;
  for (size_t i = 0; i < input.pages.size(); ++i) {
    HostImage page, rgb;
    bool repaired = false;
    if (DecodePage(input, i, limits, &page, &repaired).status != DecodeStatus::Decoded) return {};
    AllocatePixels(&rgb, page.width, page.height, SampleLayout::Bgr8);
    for (int32_t y = 0; y < page.height; ++y) ConvertRow(page, y, {3, 1, false, false}, rgb.Row(y));
    pages.push_back(std::move(rgb));
  }
  return pages;
}

// Red, green and blue at (x, y) of a decoded page.
std::vector<int> At(const HostImage& rgb, int32_t x, int32_t y) {
  const uint8_t* p = rgb.Row(y) + x * 3;
  return {p[0], p[1], p[2]};
}

bool Near(const std::vector<int>& a, const std::vector<int>& b, int tolerance) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

std::vector<int> Red() { return {255, 0, 0}; }

std::vector<int> Original(uint32_t x, uint32_t y, bool grey, uint32_t seed = 0) {
  if (grey) return std::vector<int>(3, Sample(x + seed, y, 0));
  return {Sample(x + seed, y, 0), Sample(x + seed, y, 1), Sample(x + seed, y, 2)};
}

TEST(FrameImage, EveryRouteFramesEachPageItWritesWithOneRunOfThePlugin) {
  const int32_t w = 40, h = 24;
  const HostImage colour = Picture(w, h, false), grey = Picture(w, h, true);
  const std::vector<HostImage> three = {Picture(w, h, false, 0), Picture(w, h, false, 7), Picture(w, h, false, 13)};
  FrameOptions asked = Options();
  asked.quality = 60;  // not the input's own: encoded again, not in the coefficients
  FrameOptions allowed = Options();
  allowed.allowLoss = true;
  const struct Case {
    const char* name;
    std::vector<uint8_t> input;
    ImageFormat out;
    FrameOptions options;
    size_t pages;    // written, each framed
    bool grey;       // the input's picture
    int tolerance;   // of the output's coding
  } cases[] = {
      {"PNG to PNG, encoded as it is decoded", Png(colour, 3), ImageFormat::Png, Options(), 1, false, 0},
      {"grey PNG under a red frame, which turns it to colour", Png(grey, 1), ImageFormat::Png, Options(), 1, true, 0},
      {"JPEG to JPEG in its coefficients", Jpeg(w, h, false, 90), ImageFormat::Jpeg, Options(), 1, false, 40},
      {"JPEG to JPEG encoded again at the quality asked", Jpeg(w, h, false, 90), ImageFormat::Jpeg, asked, 1, false, 60},
      {"grey JPEG under a red frame, decoded whole", Jpeg(w, h, true, 90), ImageFormat::Jpeg, Options(), 1, true, 40},
      {"JPEG to PNG", Jpeg(w, h, false, 90), ImageFormat::Png, Options(), 1, false, 40},
      {"PNG to JPEG", Png(colour, 3), ImageFormat::Jpeg, Options(), 1, false, 60},
      {"PNG to BMP", Png(colour, 3), ImageFormat::Bmp, Options(), 1, false, 0},
      {"BMP to TIFF", Bmp(colour), ImageFormat::Tiff, Options(), 1, false, 0},
      {"TIFF of three pages to TIFF, the last page framed too", Tiff(three), ImageFormat::Tiff, Options(), 3, false, 0},
      {"TIFF of three pages to PNG: the first alone", Tiff(three), ImageFormat::Png, allowed, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFiles files;
    files.input = c.input;
    Border border;
    const FrameResult result = Frame(&files, &border, c.out, c.options);
    ASSERT_EQ(result.status, FrameStatus::Framed);
    EXPECT_FALSE(result.frameOutside);
    EXPECT_TRUE(files.inPlace);
    ASSERT_EQ(border.sizes.size(), c.pages) << "runs of the plug-in";
    for (const auto& size : border.sizes) EXPECT_EQ(size, std::make_pair(w, h));
    const std::vector<HostImage> pages = Decoded(files.output);
    ASSERT_EQ(pages.size(), c.pages);
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      ASSERT_EQ(pages[p].width, w);
      ASSERT_EQ(pages[p].height, h);
      const uint32_t seed = c.pages == 3 ? std::vector<uint32_t>{0, 7, 13}[p] : 0;
      for (const auto& [x, y] : {std::pair<int32_t, int32_t>{0, 0}, {w - 1, h - 1}, {0, h / 2}, {w - 1, h / 2}}) {
        EXPECT_TRUE(Near(At(pages[p], x, y), Red(), c.tolerance))
            << "the border at " << x << "," << y << ": " << testing::PrintToString(At(pages[p], x, y));
      }
      // Beside the border, a JPEG's colours are drawn from both (its chroma is shared by 2 x 2).
      const int32_t beside = c.tolerance == 0 ? 2 : 4;
      for (const auto& [x, y] : {std::pair<int32_t, int32_t>{beside, beside}, {w / 2, h / 2}, {w - 1 - beside, h - 1 - beside}}) {
        EXPECT_TRUE(Near(At(pages[p], x, y), Original(static_cast<uint32_t>(x), static_cast<uint32_t>(y), c.grey, seed),
                         c.tolerance))
            << "the picture at " << x << "," << y << ": " << testing::PrintToString(At(pages[p], x, y)) << " for "
            << testing::PrintToString(Original(static_cast<uint32_t>(x), static_cast<uint32_t>(y), c.grey, seed));
      }
    }
  }
}

// In its coefficients, a JPEG's blocks that hold no frame are the input's own: decoded, they are
// the input's pixels exactly. Decoded and encoded again, they would not be. The frame's blocks
// are whole 16-pixel units of 4:2:0, and the chroma of a pixel beside one is drawn from both.
TEST(FrameImage, AJpegFramedInItsCoefficientsKeepsTheBlocksAwayFromTheFrame) {
  const uint32_t w = 80, h = 64, margin = 24;
  MemoryFiles files;
  files.input = Jpeg(w, h, false, 75, &Detail);
  Border border;
  ASSERT_EQ(Frame(&files, &border, ImageFormat::Jpeg).status, FrameStatus::Framed);
  const std::vector<HostImage> before = Decoded(files.input), after = Decoded(files.output);
  ASSERT_EQ(after.size(), 1u);
  for (int32_t y = margin; y < static_cast<int32_t>(h - margin); ++y) {
    for (int32_t x = margin; x < static_cast<int32_t>(w - margin); ++x) {
      ASSERT_EQ(At(after[0], x, y), At(before[0], x, y)) << x << "," << y;
    }
  }
}

// A failure at each step is its own status, and what stood at the output's place is untouched.
TEST(FrameImage, AFailureAtAnyStepIsReportedAndNothingIsPutInPlace) {
  const HostImage colour = Picture(16, 8, false);
  std::atomic<bool> stopped{true};
  const struct Case {
    const char* name;
    std::vector<uint8_t> input;
    ImageFormat out;
    Failure unreadable;      // the input's
    size_t outputTakes;      // bytes
    int32_t pluginReturns;
    bool stop;
    FrameStatus want;
    size_t runs;             // of the plug-in: none before the framing is known to be allowed
    LossItem lost;           // the one loss refused for
  } cases[] = {
      {"the plug-in fails", Png(colour, 3), ImageFormat::Png, {}, SIZE_MAX, 0, false, FrameStatus::FilterFailed, 1, {}},
      {"the output refuses its first byte", Png(colour, 3), ImageFormat::Png, {}, 0, 1, false,
       FrameStatus::WriteFailed, 1, {}},
      {"the output refuses a PNG's last byte", Png(colour, 3), ImageFormat::Png, {}, 60, 1, false,
       FrameStatus::WriteFailed, 1, {}},
      {"the output refuses a JPEG's last byte", Jpeg(16, 8, false, 90), ImageFormat::Jpeg, {}, 200, 1, false,
       FrameStatus::WriteFailed, 1, {}},
      {"the output refuses a TIFF's bytes", Png(colour, 3), ImageFormat::Tiff, {}, 100, 1, false,
       FrameStatus::WriteFailed, 1, {}},
      {"the output refuses a BMP's bytes", Png(colour, 3), ImageFormat::Bmp, {}, 100, 1, false,
       FrameStatus::WriteFailed, 1, {}},
      {"the input cannot be read", Png(colour, 3), ImageFormat::Png, {FrameStatus::InputInUse, L""}, SIZE_MAX, 1, false,
       FrameStatus::InputInUse, 0, {}},
      {"the input is no image", {'n', 'o'}, ImageFormat::Png, {}, SIZE_MAX, 1, false, FrameStatus::UnknownFormat, 0, {}},
      {"the output's name says no format", Png(colour, 3), ImageFormat::Unknown, {}, SIZE_MAX, 1, false,
       FrameStatus::UnknownOutputFormat, 0, {}},
      {"transparency into a JPEG, not allowed", Png(colour, 4), ImageFormat::Jpeg, {}, SIZE_MAX, 1, false,
       FrameStatus::WouldLose, 0, {Loss::Alpha, L"", L""}},
      {"a chain of pages that breaks after its second, not allowed",
       BrokenAfter(Tiff({colour, colour, colour}), 2), ImageFormat::Tiff, {}, SIZE_MAX, 1, false,
       FrameStatus::WouldLose, 0, {Loss::PagesCut, L"", L"", 3}},
      {"a stop asked for", Png(colour, 3), ImageFormat::Png, {}, SIZE_MAX, 1, true, FrameStatus::Stopped, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFiles files;
    files.input = c.input;
    files.inputFailure = c.unreadable;
    files.outputTakes = c.outputTakes;
    Border border;
    border.returns = c.pluginReturns;
    FrameOptions options = Options();
    if (c.stop) options.stop = &stopped;
    const FrameResult result = Frame(&files, &border, c.out, options);
    EXPECT_EQ(result.status, c.want);
    EXPECT_FALSE(files.inPlace);
    EXPECT_EQ(border.sizes.size(), c.runs) << "runs of the plug-in";
    if (c.want == FrameStatus::WouldLose) {
      EXPECT_FALSE(files.begun) << "refused before any output is begun";
      ASSERT_EQ(result.losses.size(), 1u);
      EXPECT_EQ(result.losses[0].kind, c.lost.kind);
      EXPECT_EQ(result.losses[0].page, c.lost.page);
    } else {
      EXPECT_TRUE(result.losses.empty());
    }
  }
}

void Told(void* context, uint64_t done, uint64_t all) {
  static_cast<std::vector<std::pair<uint64_t, uint64_t>>*>(context)->emplace_back(done, all);
}

// The rows told are every row of every page written, the last told as all of them.
TEST(FrameImage, ProgressCountsTheRowsOfEveryPageWritten) {
  const std::vector<HostImage> pages = {Picture(8, 5, false), Picture(8, 7, false), Picture(8, 1, false)};
  const struct Case {
    const char* name;
    std::vector<uint8_t> input;
    ImageFormat out;
    uint64_t rows;
  } cases[] = {
      {"a TIFF's three pages", Tiff(pages), ImageFormat::Tiff, 13},
      {"a PNG encoded as it is decoded", Png(pages[1], 3), ImageFormat::Png, 7},
      {"a BMP", Png(pages[0], 3), ImageFormat::Bmp, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFiles files;
    files.input = c.input;
    Border border;
    std::vector<std::pair<uint64_t, uint64_t>> told;
    FrameOptions options = Options();
    options.progress = &Told;
    options.progressContext = &told;
    ASSERT_EQ(Frame(&files, &border, c.out, options).status, FrameStatus::Framed);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), std::make_pair(c.rows, c.rows));
    for (const auto& step : told) EXPECT_EQ(step.second, c.rows);
  }
}

}  // namespace
