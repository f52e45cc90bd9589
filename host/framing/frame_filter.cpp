// The plug-in over a page: one run of it records the page's frame, over the picture as viewers
// show it, and every route paints from that record.
#include "host/framing/framing_steps.h"
#include "host/framing/span_record.h"
#include "host/image/reduced_copy.h"

namespace {

// Whether page i of a TIFF is a reduced-resolution copy (an overview) of the page before it.
bool IsOverview(const InputImage& input, size_t i) {
  return input.tiff != nullptr && i < input.tiff->pages.size() && (input.tiff->pages[i].tags.subfileType & 1) != 0;
}

}  // namespace

bool RecordFrame(const FilterRun& filter, int32_t width, int32_t height, bool transposed, PageFrame* frame,
                 Failure* failure) {
  PaintedPicture& picture = frame->picture;
  if (frame->recorded && picture.width == width && picture.height == height && frame->transposed == transposed) {
    return true;
  }
  frame->recorded = false;
  picture = PaintedPicture{};
  BeginPainting(&picture, width, height);
  SpanRecord record;
  record.picture = &picture;
  record.transposed = transposed;
  int32_t returned = 0;
  {
    RecordingInto recording(&record);
    void* location = reinterpret_cast<void*>(&RecordSpan);
    returned = filter.run(filter.context, transposed ? height : width, transposed ? width : height, &location);
  }
  if (record.outOfMemory) {
    *failure = {FrameStatus::OutOfMemory, L""};
    return false;
  }
  if (returned == 0) {
    *failure = {FrameStatus::FilterFailed, L""};
    return false;
  }
  frame->recorded = true;
  frame->transposed = transposed;
  return true;
}

// A TIFF's overview is made again from the framed full page it follows, so that its frame is that
// page's at its scale; one of another layout than its full page's is framed as a page of its own.
bool FramePages(FramingRun& run, const FramePlan& plan, const InputImage& input, std::vector<HostImage>* pages,
                FrameResult* result, Failure* failure) {
  const FrameOptions& options = run.options;
  int64_t painted = 0;
  const HostImage* full = nullptr;
  PageFrame later;
  for (size_t i = 0; i < pages->size(); ++i) {
    HostImage& page = (*pages)[i];
    if (IsOverview(input, i) && full != nullptr && MakeReducedCopy(*full, &page)) continue;
    const bool transposed = !options.ignoreOrientation && ViewedTransposed(plan.carried, input, plan.outFormat, i);
    // The first page's frame may be recorded already, by a route that could not take the file.
    PageFrame* frame = &run.firstPage;
    if (i > 0) {
      later.recorded = false;  // each page its own run of the plug-in, whatever its size
      frame = &later;
    }
    if (!RecordFrame(run.filter, page.width, page.height, transposed, frame, failure)) return false;
    if (!PaintRecordedFrame(frame->picture, &page)) {
      *failure = {FrameStatus::OutOfMemory, L""};
      return false;
    }
    painted += frame->picture.painted;
    if (!IsOverview(input, i)) full = &page;
  }
  result->frameOutside = painted == 0;
  return true;
}
