// The plug-in's span writer as the host gives it: the plug-in hands its frame's runs to a plain
// function, with no context of the caller's, so the runs go to the one record its thread is
// recording into, and are painted from that record into whatever the frame is drawn on.
// Portable.
#pragma once
#include <cstdint>

#include "host/formats/jpeg/jpeg_painted.h"
#include "host/image/host_image.h"

// The record one call into the plug-in writes; the plug-in sees the picture as viewed
// (transposed: its rows are the stored picture's columns).
struct SpanRecord {
  PaintedPicture* picture = nullptr;
  bool transposed = false;
  bool outOfMemory = false;  // a run could not be recorded; later runs are dropped
};

// Where this thread's span writer records, for as long as it lives: around one call into the
// plug-in, which calls its writer on the thread that called it. The one place a writer without a
// context finds its record.
class RecordingInto {
 public:
  explicit RecordingInto(SpanRecord* record);
  ~RecordingInto();
  RecordingInto(const RecordingInto&) = delete;
  RecordingInto& operator=(const RecordingInto&) = delete;

 private:
  SpanRecord* previous_;
};

// The writer handed to the plug-in: records a run of 3-byte pixels (blue, green, red) into the
// thread's record, clipped to the picture as the plug-in sees it; 0 where it fell outside or
// there is no record.
int32_t RecordSpan(int32_t row, int32_t firstColumn, int32_t lastColumn, const uint8_t* pixels, int32_t flags);

// Paints one recorded row into the target's row `into` (the target is not transposed: the record
// is stored rows); `colour` is room the caller keeps for a row's pixels.
void PaintRecordedRow(const PaintedPicture& picture, int32_t row, int32_t into, SpanTarget* target,
                      std::vector<uint8_t>* colour);

// Paints a recorded frame into a decoded picture of its size, as its runs painted one by one
// would: a grey picture turned colour where any run was not grey. False when memory ran out.
bool PaintRecordedFrame(const PaintedPicture& picture, HostImage* image);
