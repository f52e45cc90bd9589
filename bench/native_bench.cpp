// The portable hot paths, each beside the floor of moving the same bytes: line packing at every
// depth, the HSV conversions, a wheel line, and the border painter through the host's writer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/floor_reporter.h"
#include "color_picker/hsv_model.h"
#include "color_picker/picker_images.h"
#include "filter/border_runs.h"
#include "host/framing/span_record.h"
#include "host/image/host_image.h"
#include "line_output/pixel_packing.h"
#include "line_output/vector_set.h"

namespace {

constexpr int32_t kLinePixels = 640;  // the line surface's width

// Deterministic noise, so that every run packs the same bytes and no branch learns a pattern.
std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = seed;
  for (uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

int32_t OutputBytesPerPixel(int32_t depth) { return depth == 15 || depth == 16 ? 2 : depth / 8; }

// At depth 32 `overZeros` packs as the line surface does when its fourth bytes are zero.
void PackLineBench(benchmark::State& state, int32_t depth, VectorSet set, bool overZeros) {
  const VectorSetLimit limit(set);
  const std::vector<uint8_t> line = NoiseBytes(3 * kLinePixels, 1);
  std::vector<uint8_t> row(4 * kLinePixels);
  const PixelLayout layout{depth, 2, 1, 0};
  int32_t y = 0;
  for (auto _ : state) {
    switch (depth) {
      case 15: PackLine15(row.data(), line.data(), kLinePixels, 0, y); break;
      case 16: PackLine16(row.data(), line.data(), kLinePixels, 0, y); break;
      case 24: PackLine24(row.data(), line.data(), kLinePixels, layout); break;
      case 32:
        (overZeros ? PackLine32OverZeros : PackLine32)(row.data(), line.data(), kLinePixels, layout);
        break;
    }
    ++y;
    benchmark::DoNotOptimize(row.data());
    benchmark::ClobberMemory();
  }
  SetPerItem(state, "s/px", kLinePixels);
}

// Copying the packed line's bytes, already in the surface's format.
void PackLineFloor(benchmark::State& state, int32_t depth) {
  const size_t bytes = static_cast<size_t>(OutputBytesPerPixel(depth)) * kLinePixels;
  const std::vector<uint8_t> packed = NoiseBytes(bytes, 2);
  std::vector<uint8_t> row(bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(packed.data());
    std::memcpy(row.data(), packed.data(), bytes);
    benchmark::DoNotOptimize(row.data());
    benchmark::ClobberMemory();
  }
  SetPerItem(state, "s/px", kLinePixels);
}

struct Triple {
  int32_t a, b, c;
};

// In noise order, too many for a branch predictor to learn which segment comes next.
std::vector<Triple> NoiseTriples(int32_t firstRange) {
  const std::vector<uint8_t> noise = NoiseBytes(4 * 4096, 3);
  std::vector<Triple> triples;
  for (size_t i = 0; i < noise.size(); i += 4) {
    const int32_t wide = noise[i] << 8 | noise[i + 1];
    triples.push_back(Triple{wide % firstRange, noise[i + 2], noise[i + 3]});
  }
  return triples;
}

using Conversion = void (*)(int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*);

// `firstRange`: hues run to 360, channels to 255.
void ConversionBench(benchmark::State& state, Conversion convert, int32_t firstRange) {
  const std::vector<Triple> inputs = NoiseTriples(firstRange);
  int32_t sink = 0;
  for (auto _ : state) {
    for (const Triple& in : inputs) {
      int32_t a, b, c;
      convert(in.a, in.b, in.c, &a, &b, &c);
      sink += a ^ b << 9 ^ c << 17;
    }
    benchmark::DoNotOptimize(sink);
  }
  SetPerItem(state, "s/call", static_cast<double>(inputs.size()));
}

// Row 600 of a wheel 1280 high: 638 of its 640 pixels lie inside the disc, and the row is off
// the centre line, where atan2 would take its shortcut for y = 0.
constexpr int32_t kWheelHeight = 1280;
constexpr int32_t kWheelRow = 600;

void WheelLineBench(benchmark::State& state, VectorSet set) {
  const VectorSetLimit limit(set);
  std::vector<uint8_t> line(3 * kLinePixels);
  for (auto _ : state) {
    FillWheelLine(line.data(), kLinePixels, kWheelHeight, kWheelRow);
    benchmark::DoNotOptimize(line.data());
    benchmark::ClobberMemory();
  }
  SetPerItem(state, "s/px", kLinePixels);
}

// The one atan2 and one sqrt per pixel that the wheel's hue and saturation are defined by.
void WheelLineFloor(benchmark::State& state) {
  const double dy = kWheelRow - kWheelHeight / 2;
  double sink = 0;
  for (auto _ : state) {
    for (int32_t x = 0; x < kLinePixels; ++x) {
      double dx = x - kWheelHeight / 2;
      benchmark::DoNotOptimize(dx);
      sink += std::atan2(dy, dx) + std::sqrt(dx * dx + dy * dy);
    }
    benchmark::DoNotOptimize(sink);
  }
  SetPerItem(state, "s/px", kLinePixels);
}

constexpr BorderSettings kBorder{200, 30, 90, 16, 16, 32};

struct Frame {
  HostImage image;
  std::vector<uint8_t> rowBuffer;
};

Frame MakeFrame(int32_t width, int32_t height) {
  Frame frame;
  AllocatePixels(&frame.image, width, height, SampleLayout::Bgr8);
  size_t bytes = 0;
  RowBufferBytes(width, &bytes);
  frame.rowBuffer.assign(bytes, 0);
  FillRowBuffer(frame.rowBuffer.data(), width, kBorder);
  return frame;
}

// The host's own way: the runs recorded through its span writer, then painted from the record.
void PaintThroughWriter(Frame& frame, SpanWriter writer) {
  PaintedPicture picture;
  BeginPainting(&picture, frame.image.width, frame.image.height);
  SpanRecord record;
  record.picture = &picture;
  {
    RecordingInto recording(&record);
    WriteBorderRuns(kBorder, frame.image.width, frame.image.height, frame.rowBuffer.data(), writer);
  }
  PaintRecordedFrame(picture, &frame.image);
}

// The painter's own share: the same calls to a writer that does nothing.
int32_t IgnoreSpan(int32_t, int32_t, int32_t, const uint8_t*, int32_t) { return 1; }

// The same pixels copied straight into the image, each side's run of a row in one copy.
void PaintStraight(Frame& frame) {
  const int32_t W = frame.image.width, H = frame.image.height;
  const int32_t X = kBorder.insetX, Y = kBorder.insetY, T = kBorder.thickness;
  uint8_t* image = frame.image.pixels.data();
  const uint8_t* colour = frame.rowBuffer.data();
  auto at = [&](int32_t row, int32_t column) {
    return image + 3 * (static_cast<size_t>(row) * W + column);
  };
  for (int32_t i = 0; i < T; ++i) {
    std::memcpy(at(Y + i, X), colour, 3 * size_t(W - 2 * X));
    std::memcpy(at(H - Y - 1 - i, X), colour, 3 * size_t(W - 2 * X));
  }
  for (int32_t r = Y; r < H - Y; ++r) {
    std::memcpy(at(r, X), colour, 3 * size_t(T));
    std::memcpy(at(r, W - X - T), colour, 3 * size_t(T));
  }
}

// The floor is only a floor if it writes what the painter writes.
bool FloorPaintsTheSameFrame() {
  Frame painted = MakeFrame(211, 157), straight = MakeFrame(211, 157);
  PaintThroughWriter(painted, RecordSpan);
  PaintStraight(straight);
  return painted.image.pixels == straight.image.pixels;
}

constexpr int32_t kBorderImageSide = 20000;

Frame& LargeFrame() {
  static Frame frame = MakeFrame(kBorderImageSide, kBorderImageSide);
  return frame;
}

void SetBorderCounters(benchmark::State& state) {
  const double W = kBorderImageSide, H = kBorderImageSide, X = kBorder.insetX, Y = kBorder.insetY,
               T = kBorder.thickness;
  SetPerItem(state, "s/call", 2 * T + 2 * T * (H - 2 * Y));
  SetPerItem(state, "s/px", 2 * T * (W - 2 * X) + 2 * T * (H - 2 * Y));
}

void BorderBench(benchmark::State& state, SpanWriter writer) {
  Frame& frame = LargeFrame();
  for (auto _ : state) {
    PaintThroughWriter(frame, writer);
    benchmark::ClobberMemory();
  }
  SetBorderCounters(state);
}

void BorderFloor(benchmark::State& state) {
  if (!FloorPaintsTheSameFrame()) {
    state.SkipWithError("the floor paints another frame than the painter");
    return;
  }
  Frame& frame = LargeFrame();
  for (auto _ : state) {
    PaintStraight(frame);
    benchmark::ClobberMemory();
  }
  SetBorderCounters(state);
}

// The baseline always, AVX2 where the processor has it.
std::vector<VectorSet> SetsToMeasure() {
  std::vector<VectorSet> sets = {VectorSet::kSse2};
  if (ProcessorHas(VectorSet::kAvx2)) sets.push_back(VectorSet::kAvx2);
  return sets;
}

std::string SetSuffix(VectorSet set) { return set == VectorSet::kAvx2 ? "/avx2" : "/sse2"; }

void RegisterAll() {
  for (int32_t depth : {15, 16, 24, 32}) {
    const std::string name = "pack_line/" + std::to_string(depth) + "bpp/640px";
    benchmark::RegisterBenchmark((name + "/floor").c_str(), PackLineFloor, depth);
    for (VectorSet set : SetsToMeasure()) {
      benchmark::RegisterBenchmark((name + SetSuffix(set)).c_str(), PackLineBench, depth, set, false);
    }
  }
  for (VectorSet set : SetsToMeasure()) {
    benchmark::RegisterBenchmark(("pack_line/32bpp/640px/over_zeros" + SetSuffix(set)).c_str(),
                                 PackLineBench, 32, set, true);
  }
  benchmark::RegisterBenchmark("hsv_to_rgb", ConversionBench, HsvToRgb, 361);
  benchmark::RegisterBenchmark("rgb_to_hsv", ConversionBench, RgbToHsv, 256);
  benchmark::RegisterBenchmark("wheel_line/640px/floor", WheelLineFloor);
  for (VectorSet set : SetsToMeasure()) {
    benchmark::RegisterBenchmark(("wheel_line/640px" + SetSuffix(set)).c_str(), WheelLineBench, set);
  }
  const std::string border = "border/" + std::to_string(kBorderImageSide) + "x" +
                             std::to_string(kBorderImageSide) + "/t32";
  benchmark::RegisterBenchmark((border + "/floor").c_str(), BorderFloor)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(border.c_str(), BorderBench, RecordSpan)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((border + "/empty_writer").c_str(), BorderBench, IgnoreSpan)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterAll();
  // Counters inline: the benchmarks count different things, and a table repeats its header.
  FloorReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                               : benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
