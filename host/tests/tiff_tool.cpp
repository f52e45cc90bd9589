// The TIFF reader and writer behind a command line, for tiff_oracle_check.sh to hold against
// ImageMagick natively:
//   tiff_tool frame IN OUT.tif   every page of IN read, framed (insets 3 and 2, thickness 2,
//                                colour 200/30/90 or, with --grey, 128) and written again
//   tiff_tool read IN            every page of IN read; prints "pages N"
// Prints "refused STATUS DETAIL" and exits 2 when IN is not read; the losses the host would name
// are printed one a line as "loss NAME".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/formats/tiff/tiff_reader.h"
#include "host/formats/tiff/tiff_writer.h"
#include "host/image/host_image.h"

namespace {

// Supplies the STATUS word of the "refused" line. main calls it only for a status other than
// Decoded, so "read" would appear there just for a status without a case of its own.
const char* StatusName(DecodeStatus s) {
  switch (s) {
    case DecodeStatus::Damaged: return "damaged";
    case DecodeStatus::Unsupported: return "unsupported";
    case DecodeStatus::BeyondFile: return "beyond-file";
    case DecodeStatus::BeyondLimit: return "beyond-limit";
    case DecodeStatus::TooLarge: return "too-large";
    default: return "read";
  }
}

// The plug-in's frame, painted through the host's span writer as the filter paints it.
void PaintFrame(HostImage* image, const uint8_t bgr[3]) {
  // Span ends are inclusive. With w = 20 and h = 10 the frame covers rows 2 to 7: rows 2, 3, 6 and
  // 7 are painted from column 3 to 16, rows 4 and 5 only at columns 3-4 and 15-16. An image of
  // height 4 or less has no row to paint.
  SpanTarget target;
  target.image = image;
  const int32_t w = image->width, h = image->height, x = 3, y = 2, t = 2;
  // One full row of the colour, longer than any span below, so each call can start at its front. A
  // width of zero or less still gives one pixel, which keeps the size from wrapping.
  std::vector<uint8_t> run(3 * static_cast<size_t>(w > 0 ? w : 1));
  for (size_t i = 0; i < run.size(); i += 3) std::memcpy(&run[i], bgr, 3);
  for (int32_t row = y; row <= h - y - 1; ++row) {
    if (row < y + t || row >= h - y - t) {
      PaintSpan(&target, row, x, w - x - 1, run.data());
    } else {
      PaintSpan(&target, row, x, x + t - 1, run.data());
      PaintSpan(&target, row, w - x - t, w - x - 1, run.data());
    }
  }
}

// What FillRow needs during the write. Both vectors are indexed by page number, so rows must have
// its entry for a page before WriteTiffPages asks for it; images is borrowed from main.
struct Pages {
  std::vector<HostImage>* images;
  std::vector<RowFormat> rows;
};

void FillRow(void* context, uint32_t page, uint32_t row, uint8_t* samples) {
  auto* pages = static_cast<Pages*>(context);
  ConvertRow((*pages->images)[page], static_cast<int32_t>(row), pages->rows[page], samples);
}

// Seeks on each call, so blocks may arrive in any order. A failed stream stays failed, and later
// calls then return false too.
bool WriteAt(void* context, uint64_t offset, const uint8_t* bytes, size_t count) {
  auto* out = static_cast<std::fstream*>(context);
  out->seekp(static_cast<std::streamoff>(offset));
  out->write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
  return static_cast<bool>(*out);
}

// A read that runs past the end of the file sets the fail bit, so a short read counts as a
// failure.
bool ReadAt(void* context, uint64_t offset, uint8_t* bytes, size_t count) {
  auto* out = static_cast<std::fstream*>(context);
  out->seekg(static_cast<std::streamoff>(offset));
  out->read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
  return static_cast<bool>(*out);
}

}  // namespace

int main(int argc, char** argv) {
  const bool readOnly = argc == 3 && std::strcmp(argv[1], "read") == 0;
  if (!readOnly && (argc < 4 || std::strcmp(argv[1], "frame") != 0)) {
    std::fprintf(stderr, "usage: tiff_tool frame IN OUT.tif [--grey]\n");
    return 1;
  }
  const bool grey = argc > 4 && std::strcmp(argv[4], "--grey") == 0;
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TiffInput input;
  ImageLimits limits;
  limits.maxPixelBytes = uint64_t{1} << 30;
  DecodeResult failure = OpenTiff(bytes.data(), bytes.size(), limits, &input);
  std::vector<HostImage> images(input.pages.size());
  // Stops at the first page that fails and keeps its result, so one bad page refuses the whole
  // file before OUT is opened.
  for (size_t i = 0; failure.status == DecodeStatus::Decoded && i < images.size(); ++i) {
    failure = DecodeTiffPage(input, i, &images[i]);
  }
  if (failure.status != DecodeStatus::Decoded) {
    std::printf("refused %s %s%s\n", StatusName(failure.status), failure.detail.c_str(), failure.feature.c_str());
    return 2;
  }
  if (input.brokenAt != 0) std::printf("loss pages: page %u and any after it\n", input.brokenAt);
  if (input.loopsBackTo != 0) std::printf("loops back to page %zu\n", input.loopsBackTo);
  if (readOnly) {
    std::printf("pages %zu\n", images.size());
    return 0;
  }
  // Blue, green, red: the reverse of the 200/30/90 order in the usage notes.
  const uint8_t colour[3] = {static_cast<uint8_t>(grey ? 128 : 90), static_cast<uint8_t>(grey ? 128 : 30),
                             static_cast<uint8_t>(grey ? 128 : 200)};
  Pages pages{&images, {}};
  std::vector<TiffOutputPage> out;
  for (size_t i = 0; i < images.size(); ++i) {
    const TiffPagePlan& plan = input.pages[i];
    for (const std::string& name : plan.tags.lost) std::printf("loss %s\n", name.c_str());
    if (plan.deeper) std::printf("loss depth\n");
    PaintFrame(&images[i], colour);
    // Must follow PaintFrame: a grey page held in a colour layout stays grey only if the painted
    // frame is grey as well.
    const bool isGrey = IsGrey(images[i].layout) || (plan.grey && AllPixelsGrey(images[i]));
    const bool alpha = plan.alpha && HasAlpha(images[i].layout);
    RowFormat rows{isGrey ? (alpha ? 2 : 1) : (alpha ? 4 : 3), BytesPerSampleOf(images[i].layout), false, false};
    pages.rows.push_back(rows);
    out.push_back(PlanTiffOutputPage(images[i], rows.channels, &plan));
  }
  // The sink reads back as well as writes, hence in and out together; trunc creates a missing file
  // and empties an existing one.
  std::fstream file(argv[3], std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  TiffSink sink{&file, &WriteAt, &ReadAt};
  std::string error;
  if (!WriteTiffPages(out, &FillRow, &pages, sink, &error, 0, TiffFileForm{input.bigTiff, input.bigEndian})) {
    std::printf("write failed: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
