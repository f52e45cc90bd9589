// JPEG framed in its coefficients, on files the test makes with libjpeg: no block outside the
// frame's changes, framing twice gives the bytes of framing once, the frame's pixels are the
// frame's colour within the quantisation's error, and files the path cannot take are handed back.
// Encoded whole with the decoding beside it, the bytes of decoding, painting and encoding in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "host/formats/jpeg/jpeg_decoder.h"
#include "host/formats/jpeg/jpeg_encoder.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_coefficient_framing.h"
#include "host/formats/jpeg/jpeg_painted.h"
#include "host/formats/jpeg/jpeg_reencode.h"
#include "host/tests/jpeg_test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t Sample(uint32_t x, uint32_t y, int channel) {
  return static_cast<uint8_t>((x * (5 + channel) + y * (3 + 2 * channel) + (x * y) % 17) % 256);
}

// A JPEG of the pattern: quality, luma sampling, grey or colour, progressive, a restart marker
// every `restart` MCUs, coded as RGB, with a comment.
Bytes MakeJpeg(uint32_t w, uint32_t h, int quality, int hs, int vs, bool grey, bool progressive, unsigned restart = 0,
               bool rgbCoded = false) {
  Bytes file = LibraryJpeg(w, h, grey ? JCS_GRAYSCALE : JCS_RGB, grey ? 1 : 3, [&](jpeg_compress_struct* c) {
    jpeg_set_quality(c, quality, TRUE);
    if (rgbCoded) jpeg_set_colorspace(c, JCS_RGB);
    c->comp_info[0].h_samp_factor = hs;
    c->comp_info[0].v_samp_factor = vs;
    if (progressive) jpeg_simple_progression(c);
    c->restart_interval = restart;
  }, Sample);
  const uint8_t note[] = {0xFF, 0xFE, 0, 8, 'a', ' ', 'n', 'o', 't', 'e'};
  file.insert(file.begin() + 2, note, note + sizeof note);
  return file;
}

// Every block's coefficients of every component, as libjpeg reads them.
std::vector<std::vector<JCOEF>> Coefficients(const Bytes& file, std::vector<int>* widthInBlocks) {
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  std::vector<std::vector<JCOEF>> all;
  widthInBlocks->clear();
  for (int c = 0; c < d.num_components; ++c) {
    const jpeg_component_info& info = d.comp_info[c];
    widthInBlocks->push_back(int(info.width_in_blocks));
    std::vector<JCOEF> blocks;
    for (JDIMENSION by = 0; by < info.height_in_blocks; ++by) {
      JBLOCKARRAY row = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[c], by, 1, FALSE);
      for (JDIMENSION bx = 0; bx < info.width_in_blocks; ++bx) blocks.insert(blocks.end(), row[0][bx], row[0][bx] + 64);
    }
    all.push_back(blocks);
  }
  jpeg_destroy_decompress(&d);
  return all;
}

// The file's coefficients and segments written again by the library itself, its Huffman tables
// optimised by its own count: what the framed file's tables must equal.
Bytes LibraryOptimised(const Bytes& file) {
  jpeg_decompress_struct d;
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  d.err = c.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&d, JPEG_APP0 + m, 0xFFFF);
  jpeg_save_markers(&d, JPEG_COM, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  jpeg_copy_critical_parameters(&d, &c);
  c.restart_interval = d.restart_interval;
  if (d.progressive_mode) jpeg_simple_progression(&c);
  c.optimize_coding = TRUE;
  c.write_JFIF_header = c.write_Adobe_marker = FALSE;
  jpeg_write_coefficients(&c, arrays);
  for (jpeg_saved_marker_ptr m = d.marker_list; m != nullptr; m = m->next) jpeg_write_marker(&c, m->marker, m->data, m->data_length);
  jpeg_finish_compress(&c);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  jpeg_destroy_decompress(&d);
  std::free(buffer);
  return out;
}

struct Frame {
  int32_t insetX, insetY, thickness;
  uint8_t blue, green, red;
};

bool InFrame(const Frame& f, int32_t w, int32_t h, int32_t x, int32_t y) {
  const bool insideOuter = x >= f.insetX && x < w - f.insetX && y >= f.insetY && y < h - f.insetY;
  const bool insideInner = x >= f.insetX + f.thickness && x < w - f.insetX - f.thickness &&
                           y >= f.insetY + f.thickness && y < h - f.insetY - f.thickness;
  return insideOuter && !insideInner;
}

// The frame as the plug-in paints it: the top and bottom bars, then the sides over them.
PaintedPicture Paint(const Frame& f, int32_t w, int32_t h) {
  PaintedPicture p;
  BeginPainting(&p, w, h);
  std::vector<uint8_t> line;
  for (int32_t i = 0; i < w; ++i) line.insert(line.end(), {f.blue, f.green, f.red});
  for (int32_t y = 0; y < h; ++y) {
    const bool bar = (y >= f.insetY && y < f.insetY + f.thickness) || (y >= h - f.insetY - f.thickness && y < h - f.insetY);
    if (bar) RecordRun(&p, y, f.insetX, w - f.insetX - 1, line.data());
    if (y >= f.insetY && y < h - f.insetY) {
      RecordRun(&p, y, f.insetX, f.insetX + f.thickness - 1, line.data());
      RecordRun(&p, y, w - f.insetX - f.thickness, w - f.insetX - 1, line.data());
    }
  }
  return p;
}

Bytes FrameOf(const Bytes& in, const PaintedPicture& paint, const std::vector<Bytes>& segments, CoefficientFraming* framing,
              DecodeStatus expected = DecodeStatus::Decoded, unsigned threads = 0) {
  Bytes out;
  EXPECT_EQ(FrameJpegCoefficients(in.data(), in.size(), ImageLimits{}, paint, segments, threads, &out, framing), expected);
  return out;
}

// The image encoded from its own rows.
Bytes Encoded(const JpegEncoding& e, HostImage* image) {
  Bytes out;
  EXPECT_EQ(WriteJpeg(e, [](void* context, uint32_t row, uint8_t*) -> const uint8_t* {
    return static_cast<HostImage*>(context)->Row(int32_t(row));
  }, image, &out), DecodeStatus::Decoded);
  return out;
}

// The restart markers in the entropy-coded data after the first start of scan.
int RestartMarkers(const Bytes& file) {
  int count = 0;
  bool inScan = false;
  for (size_t i = 2; i + 1 < file.size(); ++i) {
    if (file[i] != 0xFF) continue;
    inScan = inScan || file[i + 1] == 0xDA;
    count += inScan && file[i + 1] >= 0xD0 && file[i + 1] <= 0xD7;
  }
  return count;
}

// The recording holds what the span writer paints into an image: runs clipped, a later run over an
// earlier one winning, adjacent runs joined, for runs of every kind at random.
TEST(RecordRun, HoldsWhatTheSpanWriterPaints) {
  const int32_t w = 211, h = 9;
  HostImage image;
  ASSERT_TRUE(AllocatePixels(&image, w, h, SampleLayout::Bgr8));
  PaintedPicture paint;
  BeginPainting(&paint, w, h);
  SpanTarget target;
  target.image = &image;
  uint32_t state = 12345;
  auto next = [&](uint32_t n) { return ((state = state * 1103515245u + 12345u) >> 8 & 0xFFFFFF) % n; };
  std::vector<uint8_t> colours(3 * 80);
  for (int call = 0; call < 600; ++call) {
    const int32_t row = int32_t(next(h + 2)) - 1;
    int32_t first = int32_t(next(w + 20)) - 10;
    // Often right after the row's last run, with other rows' runs recorded in between.
    if (call % 2 == 1 && row >= 0 && row < h && !paint.rows[size_t(row)].empty()) first = paint.rows[size_t(row)].back().to + 1;
    // Mostly single pixels moving right, as the side bars come; also long runs and reversed ones,
    // in a few colours, so that pieces of one colour meet.
    const int32_t last = call % 3 == 0 ? first + int32_t(next(40)) - 5 : first;
    for (size_t i = 0; i < colours.size(); i += 3) {
      const uint8_t tone = uint8_t(next(3) * 100);
      colours[i] = tone, colours[i + 1] = tone, colours[i + 2] = uint8_t(next(2) ? tone : 7);
    }
    spanTarget = &target;
    const bool painted = WriteSpan(row, first, last, colours.data(), 0) != 0;
    spanTarget = nullptr;
    EXPECT_EQ(RecordRun(&paint, row, first, last, colours.data()), painted) << call;
  }
  EXPECT_EQ(paint.painted, target.paintedInside);
  HostImage replayed;
  ASSERT_TRUE(AllocatePixels(&replayed, w, h, SampleLayout::Bgr8));
  for (int32_t y = 0; y < h; ++y) {
    int32_t end = -1;
    for (const PaintedRun& run : paint.rows[size_t(y)]) {
      EXPECT_GT(run.from, end) << "row " << y << ": runs overlap or are out of order";
      EXPECT_LE(run.from, run.to);
      end = run.to;
      for (int32_t x = run.from; x <= run.to; ++x) std::copy(run.bgr, run.bgr + 3, replayed.Row(y) + x * 3);
    }
  }
  EXPECT_EQ(replayed.pixels, image.pixels);
}

TEST(FrameJpegCoefficients, OnlyTheFramesBlocksChangeAndTwiceIsOnce) {
  struct Case {
    const char* what;
    uint32_t w, h;
    int quality, hs, vs;
    bool grey, progressive;
    unsigned restart;
    Frame frame;
  } cases[] = {
      {"4:2:0, quality 92", 101, 67, 92, 2, 2, false, false, 0, {9, 6, 3, 90, 30, 200}},
      {"4:4:4, quality 75, frame on block edges", 96, 64, 75, 1, 1, false, false, 0, {8, 16, 8, 0, 0, 0}},
      {"4:2:2, quality 50, progressive", 77, 45, 50, 2, 1, false, true, 0, {3, 2, 2, 255, 255, 255}},
      {"4:4:0, quality 85", 50, 70, 85, 1, 2, false, false, 0, {5, 5, 1, 10, 200, 10}},
      {"grey, quality 88", 70, 50, 88, 1, 1, true, false, 0, {4, 7, 5, 128, 128, 128}},
      {"4:2:0, a restart every 5 MCUs, within rows", 101, 67, 92, 2, 2, false, false, 5, {9, 6, 3, 90, 30, 200}},
      {"4:2:0, a restart at each row's start", 100, 50, 90, 2, 2, false, false, 7, {2, 11, 4, 0, 0, 255}},
      {"grey, a restart every 3 blocks", 70, 50, 88, 1, 1, true, false, 3, {4, 7, 5, 128, 128, 128}},
      {"4:2:2, progressive, a restart every 2 MCUs", 77, 45, 75, 2, 1, false, true, 2, {3, 2, 2, 255, 255, 255}},
      {"4:2:0, wide: the bars repainted in pieces side by side", 1000, 40, 92, 2, 2, false, false, 0, {20, 3, 6, 90, 30, 200}},
  };
  for (const Case& c : cases) {
    const Bytes in = MakeJpeg(c.w, c.h, c.quality, c.hs, c.vs, c.grey, c.progressive, c.restart);
    JpegInfo info;
    ASSERT_EQ(ReadJpegInfo(in.data(), in.size(), &info), DecodeStatus::Decoded) << c.what;
    const PaintedPicture paint = Paint(c.frame, int32_t(c.w), int32_t(c.h));
    CoefficientFraming framing;
    const Bytes once = FrameOf(in, paint, info.segments, &framing);
    ASSERT_FALSE(once.empty()) << c.what;

    // Coefficients: unchanged outside the blocks a frame pixel falls in.
    std::vector<int> width;
    const auto before = Coefficients(in, &width);
    const auto after = Coefficients(once, &width);
    ASSERT_EQ(before.size(), after.size()) << c.what;
    const int hmax = c.grey ? 1 : c.hs, vmax = c.grey ? 1 : c.vs;
    uint64_t changed = 0, blocks = 0, touched = 0;
    for (size_t comp = 0; comp < before.size(); ++comp) {
      const int fx = comp == 0 ? 1 : hmax, fy = comp == 0 ? 1 : vmax;
      const size_t count = before[comp].size() / 64;
      blocks += count;
      for (size_t b = 0; b < count; ++b) {
        const int32_t bx = int32_t(b % size_t(width[comp])), by = int32_t(b / size_t(width[comp]));
        bool framed = false;
        for (int32_t y = by * 8 * fy; y < (by + 1) * 8 * fy && y < int32_t(c.h); ++y) {
          for (int32_t x = bx * 8 * fx; x < (bx + 1) * 8 * fx && x < int32_t(c.w); ++x) framed = framed || InFrame(c.frame, c.w, c.h, x, y);
        }
        const bool same = std::equal(before[comp].begin() + long(b * 64), before[comp].begin() + long(b * 64 + 64),
                                     after[comp].begin() + long(b * 64));
        touched += framed;
        changed += !same;
        EXPECT_TRUE(same || framed) << c.what << ": component " << comp << ", block " << bx << "," << by;
      }
    }
    EXPECT_EQ(framing.blocks, blocks) << c.what;
    EXPECT_EQ(framing.reencoded, changed) << c.what;
    EXPECT_GT(changed, touched / 2) << c.what;

    // The Huffman tables the library's own count gives.
    EXPECT_EQ(LibraryOptimised(once), once) << c.what;

    // Twice is once, to the byte; and one thread writes the bytes of many.
    CoefficientFraming again;
    EXPECT_EQ(FrameOf(once, paint, info.segments, &again), once) << c.what;
    EXPECT_EQ(FrameOf(in, paint, info.segments, &again, DecodeStatus::Decoded, 1), once) << c.what;

    // The frame's pixels as close to its colour as the whole picture framed and encoded again
    // with the same tables and sampling brings them.
    HostImage framed;
    std::string detail;
    ASSERT_EQ(DecodeJpeg(in.data(), in.size(), ImageLimits{}, &framed, &detail), DecodeStatus::Decoded) << c.what;
    const int channels = ChannelsOf(framed.layout);
    for (int32_t y = 0; y < framed.height; ++y) {
      for (int32_t x = 0; x < framed.width; ++x) {
        const uint8_t bgr[3] = {c.frame.blue, c.frame.green, c.frame.red};
        if (InFrame(c.frame, c.w, c.h, x, y)) std::copy(bgr, bgr + channels, framed.Row(y) + x * channels);
      }
    }
    JpegEncoding e;
    e.width = c.w, e.height = c.h, e.components = channels, e.blueFirst = true, e.tablesOf = &info, e.samplingOf = &info;
    const Bytes whole = Encoded(e, &framed);
    ASSERT_FALSE(whole.empty()) << c.what;
    // The mean error against the exact frame of the frame's own samples (inside), or of the
    // others in the blocks the frame touches.
    auto frameError = [&](const Bytes& file, bool inside) {
      HostImage image;
      std::string ignored;
      EXPECT_EQ(DecodeJpeg(file.data(), file.size(), ImageLimits{}, &image, &ignored), DecodeStatus::Decoded);
      double error = 0;
      int64_t samples = 0;
      const int32_t reach = 8 * std::max(hmax, vmax) + 1;
      for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
          const bool in = InFrame(c.frame, c.w, c.h, x, y);
          bool near = false;
          for (int32_t d = -reach; d <= reach && !near; ++d) {
            near = InFrame(c.frame, c.w, c.h, x + d, y) || InFrame(c.frame, c.w, c.h, x, y + d);
          }
          if (in != inside || (!inside && !near)) continue;
          for (int ch = 0; ch < channels; ++ch, ++samples) error += std::abs(image.Row(y)[x * channels + ch] - framed.Row(y)[x * channels + ch]);
        }
      }
      return error / double(samples);
    };
    EXPECT_LE(frameError(once, true), 1.1 * frameError(whole, true) + 1.0) << c.what;
    // Beside the frame the repainted blocks settle where framing them again changes nothing,
    // which costs them a little more than one encoding of the whole.
    EXPECT_LE(frameError(once, false), 1.5 * frameError(whole, false) + 0.5) << c.what;

    // Progression and the segments as the input has them.
    JpegInfo written;
    ASSERT_EQ(ReadJpegInfo(once.data(), once.size(), &written), DecodeStatus::Decoded) << c.what;
    EXPECT_EQ(written.progressive, c.progressive) << c.what;
    EXPECT_EQ(written.restartInterval, c.restart) << c.what;
    EXPECT_EQ(RestartMarkers(once) > 0, c.restart > 0) << c.what;
    EXPECT_EQ(written.segments, info.segments) << c.what;
    EXPECT_EQ(written.quality, info.quality) << c.what;
    EXPECT_EQ(written.subsampling, info.subsampling) << c.what;
  }
}

// A chroma sample the frame covers in part takes the area-weighted mix of the frame's chroma and
// its own: a line of one red pixel over a grey 4:2:0 picture covers half of each sample it crosses.
TEST(FrameJpegCoefficients, PartlyCoveredChromaTakesTheMix) {
  const Bytes in = LibraryJpeg(32, 16, JCS_RGB, 3, {}, [](uint32_t, uint32_t, int) { return uint8_t{128}; });

  PaintedPicture paint;
  BeginPainting(&paint, 32, 16);
  const uint8_t red[3] = {0, 0, 255};
  for (int y = 0; y < 16; ++y) RecordRun(&paint, y, 5, 5, red);
  CoefficientFraming framing;
  const Bytes out = FrameOf(in, paint, {}, &framing);
  EXPECT_EQ(framing.reencoded, 2u + 2u);  // two luma blocks down column 0, one Cb, one Cr

  // The planes as stored: YCbCr, chroma replicated rather than interpolated.
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, out.data(), static_cast<unsigned long>(out.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_YCbCr;
  d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  std::vector<uint8_t> row(32 * 3);
  for (int y = 0; y < 16; ++y) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    if (y != 7) continue;
    const double redY = 0.299 * 255, redCr = 128 + 0.5 * 255;
    EXPECT_NEAR(row[5 * 3], redY, 2);                      // luma: the pixel itself
    EXPECT_NEAR(row[4 * 3], 128, 2);                       // its neighbour's luma stays
    EXPECT_NEAR(row[5 * 3 + 2], (redCr + 128) / 2, 2);    // Cr: half the frame's, half its own
    EXPECT_NEAR(row[4 * 3 + 2], (redCr + 128) / 2, 2);
    EXPECT_NEAR(row[7 * 3 + 2], 128, 2);                  // the next sample untouched
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

TEST(FrameJpegCoefficients, FilesItCannotTakeAreHandedBack) {
  const Frame red{4, 4, 2, 0, 0, 255};
  const PaintedPicture paint = Paint(red, 40, 30);
  CoefficientFraming framing;
  FrameOf(MakeJpeg(40, 30, 90, 1, 1, true, false), paint, {}, &framing, DecodeStatus::Unsupported);  // colour into grey
  FrameOf(MakeJpeg(40, 30, 90, 1, 1, false, false, 0, true), paint, {}, &framing, DecodeStatus::Unsupported);  // coded as RGB
  FrameOf(MakeJpeg(41, 30, 90, 1, 1, false, false), paint, {}, &framing, DecodeStatus::Unsupported);  // another size
  Bytes cut = MakeJpeg(40, 30, 90, 2, 2, false, false);
  cut.resize(30);
  FrameOf(cut, paint, {}, &framing, DecodeStatus::Damaged);
}

// A file whose scan breaks off is read on as the library reads it, rows handed on as they come
// or not; a second scan after one of every component is refused by the library part way through
// the reading, while rows are being worked on.
TEST(FrameJpegCoefficients, AScanCutShortOrRepeatedEndsInOneAnswer) {
  const Frame red{4, 4, 2, 0, 0, 255};
  const PaintedPicture paint = Paint(red, 200, 120);
  const Bytes in = MakeJpeg(200, 120, 90, 2, 2, false, false);
  Bytes cut(in.begin(), in.begin() + long(in.size() / 2));
  CoefficientFraming framing;
  const Bytes framed = FrameOf(cut, paint, {}, &framing);
  EXPECT_GT(framing.warnings, 0);
  EXPECT_EQ(FrameOf(cut, paint, {}, &framing, DecodeStatus::Decoded, 1), framed);
  EXPECT_EQ(LibraryOptimised(framed), framed);

  size_t scan = 2;
  while (scan + 1 < in.size() && !(in[scan] == 0xFF && in[scan + 1] == 0xDA)) ++scan;
  Bytes twice(in.begin(), in.end() - 2);
  twice.insert(twice.end(), in.begin() + long(scan), in.end());
  FrameOf(twice, paint, {}, &framing, DecodeStatus::Damaged);
  FrameOf(twice, paint, {}, &framing, DecodeStatus::Damaged, 1);
}

// Decoded, framed through the span writer and encoded, one after the other: what ReencodeJpeg
// must give.
Bytes InTurn(const Bytes& in, const Frame& f, const JpegEncoding& e) {
  HostImage image;
  std::string detail;
  EXPECT_EQ(DecodeJpeg(in.data(), in.size(), ImageLimits{}, &image, &detail), DecodeStatus::Decoded);
  SpanTarget target;
  target.image = &image;
  spanTarget = &target;
  const PaintedPicture paint = Paint(f, image.width, image.height);
  for (int32_t y = 0; y < image.height; ++y) {
    for (const PaintedRun& run : paint.rows[size_t(y)]) {
      std::vector<uint8_t> pixels;
      for (int32_t x = run.from; x <= run.to; ++x) pixels.insert(pixels.end(), run.bgr, run.bgr + 3);
      WriteSpan(y, run.from, run.to, pixels.data(), 0);
    }
  }
  spanTarget = nullptr;
  return Encoded(e, &image);
}

TEST(ReencodeJpeg, TheBytesOfDecodingPaintingAndEncodingInTurn) {
  struct Case {
    const char* what;
    Bytes in;
    bool grey;
    int quality;
    Frame frame;
  } cases[] = {
      {"colour, 4:2:0 into 4:4:4", MakeJpeg(203, 150, 92, 2, 2, false, false), false, 90, {9, 6, 3, 90, 30, 200}},
      {"colour, progressive, restarts", MakeJpeg(64, 90, 80, 2, 1, false, true, 3), false, 70, {2, 30, 1, 0, 255, 0}},
      {"grey under a grey frame", MakeJpeg(70, 41, 88, 1, 1, true, false), true, 60, {4, 7, 5, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    JpegInfo info;
    ASSERT_EQ(ReadJpegInfo(c.in.data(), c.in.size(), &info), DecodeStatus::Decoded) << c.what;
    JpegEncoding e;
    e.width = info.width, e.height = info.height, e.components = c.grey ? 1 : 3, e.blueFirst = !c.grey;
    e.quality = c.quality, e.subsampling = ChromaSubsampling::None444, e.progressive = info.progressive;
    e.restartInterval = info.restartInterval;
    const Bytes expected = InTurn(c.in, c.frame, e);
    const PaintedPicture paint = Paint(c.frame, int32_t(info.width), int32_t(info.height));
    for (unsigned threads : {0u, 1u}) {
      Bytes out;
      std::string detail;
      long warnings = -1;
      EXPECT_EQ(ReencodeJpeg(c.in.data(), c.in.size(), ImageLimits{}, paint, e, threads, &out, &detail, &warnings),
                DecodeStatus::Decoded) << c.what;
      EXPECT_EQ(warnings, 0) << c.what;
      EXPECT_TRUE(out == expected) << c.what << ", threads " << threads;
    }
  }
}

// A decoding that breaks off or fails ends the encoding too, with the decoder's word; a grey
// picture is not painted in colour here.
TEST(ReencodeJpeg, TheDecodersFailureIsTheAnswer) {
  const Bytes in = MakeJpeg(120, 200, 90, 2, 2, false, false);
  const PaintedPicture paint = Paint({4, 4, 2, 0, 0, 255}, 120, 200);
  JpegEncoding e;
  e.width = 120, e.height = 200, e.blueFirst = true;
  Bytes cut(in.begin(), in.begin() + long(in.size() / 2));
  Bytes broken = in;
  broken.resize(in.size() - 2);
  size_t scan = 2;
  while (!(in[scan] == 0xFF && in[scan + 1] == 0xDA)) ++scan;
  broken.insert(broken.end(), in.begin() + long(scan), in.end());  // a second scan, which the library refuses
  const Bytes grey = MakeJpeg(120, 200, 90, 1, 1, true, false);
  JpegEncoding greyEncoding = e;
  greyEncoding.components = 1, greyEncoding.blueFirst = false;
  struct Case {
    const char* what;
    const Bytes* file;
    const JpegEncoding* encoding;
    DecodeStatus status;
    bool warned;
  } cases[] = {
      {"cut short: read on, with warnings", &cut, &e, DecodeStatus::Decoded, true},
      {"a second scan", &broken, &e, DecodeStatus::Damaged, false},
      {"grey under a red frame", &grey, &greyEncoding, DecodeStatus::Unsupported, false},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {0u, 1u}) {
      Bytes out;
      std::string detail;
      long warnings = 0;
      EXPECT_EQ(ReencodeJpeg(c.file->data(), c.file->size(), ImageLimits{}, paint, *c.encoding, threads, &out, &detail,
                             &warnings), c.status) << c.what;
      EXPECT_EQ(out.empty(), c.status != DecodeStatus::Decoded) << c.what;
      EXPECT_EQ(warnings > 0, c.warned) << c.what;
    }
  }
}

}  // namespace
