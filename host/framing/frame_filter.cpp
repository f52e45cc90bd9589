// The plug-in over a page: painted into its decoded pixels, or recorded for a picture not
// decoded, each handed to the plug-in as viewers show it.
#include <mutex>
#include <new>

#include "host/framing/framing_steps.h"
#include "host/image/reduced_copy.h"

namespace {

// The span writer paints into one process-wide target, so one filter call runs at a time.
std::mutex filterLock;

// Runs the plug-in over a picture of this size with `writer` as its span writer; `aim` points
// the writer's process-wide target at the caller's (true) and away again (false).
template <typename Aim>
bool RunFilter(const FilterRun& filter, int32_t width, int32_t height, int32_t (*writer)(int32_t, int32_t, int32_t, const uint8_t*, int32_t),
               Aim aim, const bool* outOfMemory, Failure* failure) {
  int32_t returned = 0;
  {
    std::lock_guard<std::mutex> hold(filterLock);
    void* location = reinterpret_cast<void*>(writer);
    aim(true);
    returned = filter.run(filter.context, width, height, &location);
    aim(false);
  }
  if (*outOfMemory) {
    *failure = {FrameStatus::OutOfMemory, L""};
    return false;
  }
  if (returned == 0) {
    *failure = {FrameStatus::FilterFailed, L""};
    return false;
  }
  return true;
}

}  // namespace

// Runs the filter over one page, handed to the plug-in as viewers show it (transposed: width and
// height swapped); false when the plug-in failed or memory ran out.
bool FramePage(const FilterRun& filter, HostImage* image, bool transposed, int64_t* painted, Failure* failure) {
  SpanTarget target;
  target.image = image;
  target.transposed = transposed;
  const int32_t width = transposed ? image->height : image->width;
  const int32_t height = transposed ? image->width : image->height;
  bool framed = RunFilter(filter, width, height, &WriteSpan, [&](bool on) { spanTarget = on ? &target : nullptr; },
                          &target.outOfMemory, failure);
  *painted += target.paintedInside;
  return framed;
}

namespace {

// The frame recorded instead of painted, for a picture not decoded.
struct PaintTarget {
  PaintedPicture* picture = nullptr;
  bool transposed = false;  // the plug-in sees the picture as viewed: its rows are our columns
  bool outOfMemory = false;
};
PaintTarget* paintTarget = nullptr;

int32_t RecordSpan(int32_t row, int32_t firstColumn, int32_t lastColumn, const uint8_t* pixels, int32_t) {
  PaintTarget* target = paintTarget;
  if (target == nullptr || target->outOfMemory) return 0;
  try {
    if (!target->transposed) return RecordRun(target->picture, row, firstColumn, lastColumn, pixels) ? 1 : 0;
    // A viewed row is a stored column: one stored row a pixel, only those inside the picture.
    int32_t from = 0, to = 0;
    if (!ClipRunToRow(firstColumn, lastColumn, target->picture->height, &from, &to)) return 0;
    bool any = false;
    for (int32_t column = from; column <= to; ++column) {
      const size_t at = static_cast<size_t>(static_cast<int64_t>(column) - firstColumn) * 3;
      any = RecordRun(target->picture, column, row, row, pixels + at) || any;
    }
    return any ? 1 : 0;
  } catch (const std::bad_alloc&) {
    target->outOfMemory = true;
    return 0;
  }
}

}  // namespace

// The picture is width x height as stored; transposed, the plug-in is handed it as viewed.
bool RecordFrame(const FilterRun& filter, int32_t width, int32_t height, bool transposed, PaintedPicture* picture,
                 Failure* failure) {
  BeginPainting(picture, width, height);
  PaintTarget target;
  target.picture = picture;
  target.transposed = transposed;
  return RunFilter(filter, transposed ? height : width, transposed ? width : height, &RecordSpan,
                   [&](bool on) { paintTarget = on ? &target : nullptr; }, &target.outOfMemory, failure);
}

namespace {

// Whether page i of a TIFF is a reduced-resolution copy (an overview) of the page before it.
bool IsOverview(const InputImage& input, size_t i) {
  return input.tiff != nullptr && i < input.tiff->pages.size() && (input.tiff->pages[i].tags.subfileType & 1) != 0;
}

}  // namespace

// The filter over every page, each as the output's viewers will show it. A TIFF's overview is
// made again from the framed full page it follows, so that its frame is that page's at its scale;
// one of another layout than its full page's is framed as a page of its own.
bool FramePages(const FilterRun& filter, const FramePlan& plan, const InputImage& input, const FrameOptions& options,
                std::vector<HostImage>* pages, FrameResult* result, Failure* failure) {
  int64_t painted = 0;
  const HostImage* full = nullptr;
  for (size_t i = 0; i < pages->size(); ++i) {
    if (IsOverview(input, i) && full != nullptr && MakeReducedCopy(*full, &(*pages)[i])) continue;
    bool transposed = !options.ignoreOrientation && ViewedTransposed(plan.carried, input, plan.outFormat, i);
    if (!FramePage(filter, &(*pages)[i], transposed, &painted, failure)) return false;
    if (!IsOverview(input, i)) full = &(*pages)[i];
  }
  result->frameOutside = painted == 0;
  return true;
}
