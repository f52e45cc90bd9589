// Framing one file: read, planned, framed, written. The routes that frame while they decode are
// in frame_routes.cpp, the plug-in's runs in frame_filter.cpp, each format's writer in
// frame_writers.cpp.
#include "host/framing/frame_image.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "host/framing/framing_steps.h"
#include "host/image/memory_budget.h"

bool StopAsked(const FrameOptions& options) { return options.stop != nullptr && options.stop->load(); }

void CountRow(RowCount* count) {
  if (count->hold) {
    count->hold = false;
    while (!StopAsked(*count->options)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (count->options->progress == nullptr) return;
  if (++count->done < count->next && count->done < count->all) return;
  count->next = count->done + std::max<uint64_t>(1, count->all / 100);
  count->options->progress(count->options->progressContext, std::min(count->done, count->all), count->all);
}

bool WriteOutputFile(FramingRun& run, Failure* failure, const FillOutput& fill) {
  // A writer that wrote all it had before the stop is abandoned too: the stop is for the files
  // not yet in place.
  return run.files.writeOutput(run.files.context, [&](const OutputSink& sink, Failure* why) {
    return fill(sink, why) && !StopAsked(run.options);
  }, failure);
}

namespace {

// The decoded bytes of the pages written, which are held together.
uint64_t PixelBytesOf(const InputImage& input, size_t pages) {
  uint64_t bytes = 0;
  for (size_t i = 0; i < pages && i < input.pages.size(); ++i) {
    const PagePlan& page = input.pages[i];
    const uint64_t pixels = uint64_t{page.width} * page.height, each = BytesPerPixelOf(page.layout);
    if (pixels > (UINT64_MAX - bytes) / each) return UINT64_MAX;  // claimed beyond any memory: alone
    bytes += pixels * each;
  }
  return bytes;
}

// Plans the input's pages and reads what it holds beside them; the result tells its size.
bool OpenInput(const std::vector<uint8_t>& bytes, const FrameOptions& options, InputImage* input, InputFacts* facts,
               FrameResult* result, Failure* failure) {
  DecodeResult opened = OpenInputImage(bytes, options.limits, input);
  if (opened.status != DecodeStatus::Decoded) {
    *failure = DecodeFailure(opened, options.limits);
    return false;
  }
  // A batch's files share the processors: each page's decoding keeps to the file's share.
  if (input->tiff != nullptr) input->tiff->threads = options.codecThreads;
  const PagePlan& first = input->pages[0];
  result->width = static_cast<int32_t>(std::min<uint32_t>(first.width, 0x7FFFFFFF));
  result->height = static_cast<int32_t>(std::min<uint32_t>(first.height, 0x7FFFFFFF));
  result->pages = static_cast<uint32_t>(input->pages.size());
  if (input->tiff != nullptr) result->chainLoopsBackTo = static_cast<uint32_t>(input->tiff->loopsBackTo);
  ReadFacts(bytes, input, facts);
  return true;
}

bool DecodePages(const InputImage& input, size_t count, const FrameOptions& options, std::vector<HostImage>* pages,
                 FrameResult* result, Failure* failure) {
  pages->resize(count);
  for (size_t i = 0; i < count; ++i) {
    bool repaired = false;
    DecodeResult decoded = DecodePage(input, i, options.limits, &(*pages)[i], &repaired);
    result->repairedData = result->repairedData || repaired;
    if (decoded.status != DecodeStatus::Decoded) {
      *failure = DecodeFailure(decoded, options.limits);
      return false;
    }
  }
  return true;
}

bool FrameInto(FramingRun& run, ImageFormat outFormat, FrameResult* result, Failure* failure) {
  const FrameOptions& options = run.options;
  if (outFormat == ImageFormat::Unknown && !options.unnamedTakesInputFormat) {
    *failure = {FrameStatus::UnknownOutputFormat, L""};
    return false;
  }
  std::vector<uint8_t> bytes;
  InputImage input;
  InputFacts facts;
  if (!run.files.readInput(run.files.context, &bytes, failure)) return false;
  if (!OpenInput(bytes, options, &input, &facts, result, failure)) {
    if (bytes.empty() && failure->status == FrameStatus::UnknownFormat) failure->detail = kEmptyInput;
    return false;
  }
  if (outFormat == ImageFormat::Unknown) outFormat = input.format;
  result->format = FormatNameOf(outFormat);
  FramePlan plan = PlanFraming(facts, outFormat, &input, &result->losses);
  // The size as the picture is seen, which is what the frame is drawn on.
  if (!options.ignoreOrientation && ViewedTransposed(plan.carried, input, outFormat, 0)) {
    std::swap(result->width, result->height);
  }
  // Planned: the chunks and segments that go on are the plan's (a file of a million of them is
  // held once).
  facts.pngChunks.clear();
  std::vector<std::vector<uint8_t>>().swap(facts.jpeg.segments);
  if (RefusedForLosses(result->losses, options, failure)) return false;
  MemoryClaim claim;
  if (!claim.Take(options.budget, FileMemoryClaim(bytes.size(), PixelBytesOf(input, plan.pagesWritten)), options.stop)) {
    return false;  // stopped while waiting its turn
  }
  if (outFormat == ImageFormat::Jpeg && input.format == ImageFormat::Jpeg && KeepsJpegCoefficients(facts, options)) {
    bool done = false;
    const bool transposed = !options.ignoreOrientation && ViewedTransposed(plan.carried, input, outFormat, 0);
    bool framed = FrameJpegCoefficientsInto(run, bytes, facts, plan.carried, transposed, result, failure, &done);
    if (done || !framed) return framed;
  }
  if (outFormat == ImageFormat::Jpeg && input.format == ImageFormat::Jpeg) {
    bool done = false;
    bool framed = ReencodeJpegInto(run, bytes, input, facts, plan.carried, result, failure, &done);
    if (done || !framed) return framed;
  }
  if (outFormat == ImageFormat::Png && input.format == ImageFormat::Png) {
    bool done = false;
    bool framed = FramePngWhileDecoding(run, bytes, input, &plan.carried, result, failure, &done);
    if (done || !framed) return framed;
  }
  std::vector<HostImage> pages;
  if (!DecodePages(input, plan.pagesWritten, options, &pages, result, failure)) return false;
  // Only a PNG into a PNG reads its input again; the memory is the encoder's otherwise.
  if (input.format != ImageFormat::Png || outFormat != ImageFormat::Png) std::vector<uint8_t>().swap(bytes);
  if (!FramePages(run, plan, input, &pages, result, failure)) return false;
  return WriteOutput(run, pages, input, facts, &plan, bytes, result, failure);
}

}  // namespace

FrameResult FrameImage(const FilterRun& filter, const FileAccess& files, ImageFormat outFormat,
                       const FrameOptions& options) {
  FrameResult result;
  Failure failure{FrameStatus::Framed, L""};
  bool framed = false;
  FramingRun run{filter, files, options, RowCount{}, PageFrame{}};
  run.rows.options = &options;
  run.rows.hold = files.holdAtFirstRow;
  try {
    framed = !StopAsked(options) && FrameInto(run, outFormat, &result, &failure);
  } catch (const std::bad_alloc&) {
    failure = {FrameStatus::OutOfMemory, L""};
  }
  // Whatever failed once the stop was asked for failed for it: the file was abandoned.
  if (!framed && StopAsked(options)) failure = {FrameStatus::Stopped, L""};
  if (!framed) {
    result.status = failure.status;
    result.detail = failure.detail;
    result.reason = failure.reason;
    if (failure.status != FrameStatus::WouldLose) result.losses.clear();
  }
  return result;
}
