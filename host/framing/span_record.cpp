// The plug-in's runs recorded, and painted from the record.
#include "host/framing/span_record.h"

#include <cstring>
#include <new>

namespace {

// The plug-in's writer takes no context, and a batch frames files on several threads at once:
// each thread's current record, set and reset by RecordingInto alone.
thread_local SpanRecord* currentRecord = nullptr;

}  // namespace

RecordingInto::RecordingInto(SpanRecord* record) : previous_(currentRecord) { currentRecord = record; }
RecordingInto::~RecordingInto() { currentRecord = previous_; }

int32_t RecordSpan(int32_t row, int32_t firstColumn, int32_t lastColumn, const uint8_t* pixels, int32_t) {
  SpanRecord* record = currentRecord;
  if (record == nullptr || record->outOfMemory) return 0;
  try {
    if (!record->transposed) return RecordRun(record->picture, row, firstColumn, lastColumn, pixels) ? 1 : 0;
    // A viewed row is a stored column: one stored row a pixel, only those inside the picture.
    int32_t from = 0, to = 0;
    if (pixels == nullptr || !ClipRunToRow(firstColumn, lastColumn, record->picture->height, &from, &to)) return 0;
    bool any = false;
    for (int32_t column = from; column <= to; ++column) {
      const size_t at = static_cast<size_t>(static_cast<int64_t>(column) - firstColumn) * 3;
      any = RecordRun(record->picture, column, row, row, pixels + at) || any;
    }
    return any ? 1 : 0;
  } catch (const std::bad_alloc&) {
    record->outOfMemory = true;
    return 0;
  }
}

void PaintRecordedRow(const PaintedPicture& picture, int32_t row, int32_t into, SpanTarget* target,
                      std::vector<uint8_t>* colour) {
  for (const PaintedRun& run : picture.rows[static_cast<size_t>(row)]) {
    const size_t pixels = static_cast<size_t>(run.to - run.from) + 1;
    if (colour->size() < pixels * 3) colour->resize(pixels * 3);
    for (size_t x = 0; x < pixels; ++x) std::memcpy(&(*colour)[3 * x], run.bgr, 3);
    PaintSpan(target, into, run.from, run.to, colour->data());
  }
}

bool PaintRecordedFrame(const PaintedPicture& picture, HostImage* image) {
  // A run that a later one covered still turned the picture to colour when painted.
  if (IsGrey(image->layout) && !picture.grey) {
    try {
      ExpandGreyToColour(image);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  SpanTarget target;
  target.image = image;
  std::vector<uint8_t> colour;
  for (int32_t row = 0; row < picture.height && row < image->height; ++row) {
    PaintRecordedRow(picture, row, row, &target, &colour);
  }
  return !target.outOfMemory;
}
