// The steps of one file's framing, shared by the files that hold them: the run as it goes, the
// plug-in over a page or recorded, the direct routes that frame while they decode, and the writer
// of each format. Internal to frame_image.cpp and its neighbours. Portable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/input_image.h"
#include "host/formats/jpeg/jpeg_painted.h"
#include "host/formats/png/png_reader.h"
#include "host/framing/decode_failure.h"
#include "host/framing/file_access.h"
#include "host/framing/filter_run.h"
#include "host/framing/frame_plan.h"
#include "host/framing/frame_result.h"
#include "host/image/host_image.h"

// The rows handed to the encoders, told to options.progress a hundred times a file at most.
struct RowCount {
  const FrameOptions* options = nullptr;
  uint64_t done = 0, all = 0, next = 0;
  bool hold = false;  // at the first row, until a stop is asked for
};

// A page's frame as one run of the plug-in recorded it, in the stored picture's rows.
struct PageFrame {
  bool recorded = false;
  bool transposed = false;  // handed to the plug-in as viewed, turned a quarter
  PaintedPicture picture;
};

// One file's framing as it goes: the plug-in, the files, what was asked, the rows counted, and
// the first page's frame, which the routes that try the file one after another share.
struct FramingRun {
  const FilterRun& filter;
  const FileAccess& files;
  const FrameOptions& options;
  RowCount rows;
  PageFrame firstPage;
};

bool StopAsked(const FrameOptions& options);

// One more row handed to an encoder.
void CountRow(RowCount* count);

// The output through the files' writer: `fill` fills it; a stop asked for meanwhile abandons it.
bool WriteOutputFile(FramingRun& run, Failure* failure, const FillOutput& fill);

// The frame of a picture width x height as stored, handed to the plug-in as viewed where
// transposed: one run of the plug-in records it, unless *frame holds it already. False when the
// plug-in failed or memory ran out.
bool RecordFrame(const FilterRun& filter, int32_t width, int32_t height, bool transposed, PageFrame* frame,
                 Failure* failure);

// The frame painted into every decoded page, each as the output's viewers will show it.
bool FramePages(FramingRun& run, const FramePlan& plan, const InputImage& input, std::vector<HostImage>* pages,
                FrameResult* result, Failure* failure);

// The direct routes: each leaves *done false where the file must go the usual way (decoded
// whole, framed, written).
bool FrameJpegCoefficientsInto(FramingRun& run, const std::vector<uint8_t>& bytes, const InputFacts& facts,
                               const Carried& carried, bool transposed, FrameResult* result, Failure* failure,
                               bool* done);
bool ReencodeJpegInto(FramingRun& run, const std::vector<uint8_t>& bytes, const InputImage& input,
                      const InputFacts& facts, const Carried& carried, FrameResult* result, Failure* failure,
                      bool* done);
bool FramePngWhileDecoding(FramingRun& run, std::vector<uint8_t>& bytes, const InputImage& input, Carried* carried,
                           FrameResult* result, Failure* failure, bool* done);

// An encoder's rows, each converted from the image when the encoder asks for it, and counted.
struct ImageRows {
  const HostImage* image;
  RowFormat format;
  RowCount* count;
};
void FillImageRow(void* context, uint32_t row, uint8_t* out);

// A PNG decoded as it is written: each row decoded when the encoder first asks for it, and the
// frame's recorded runs painted into it. Where the decoder holds one row (`image` is then that
// row), a row asked for again after later ones, as the writer does when it writes the picture a
// second time, is decoded again from the file's start. The route that decodes starts it; the PNG
// writer draws it.
struct RowsAsDecoded {
  ImageRows* rows = nullptr;
  const std::vector<uint8_t>* file = nullptr;
  const ImageLimits* limits = nullptr;
  HostImage image;  // the decoded rows
  PngRowDecoder decoder;
  const PaintedPicture* paint = nullptr;
  SpanTarget target;
  std::vector<uint8_t> colour;  // room for a run's pixels
  uint32_t ready = 0;           // rows decoded and painted
  DecodeStatus status = DecodeStatus::Decoded;
};

bool WritePngFile(FramingRun& run, const OutputPage& page, std::vector<uint8_t>& pngInput, Carried* plan,
                  FrameResult* result, Failure* failure, RowsAsDecoded* decoding = nullptr);
// Writes an encoded JPEG once it is measured against what was asked; the input's trailer follows.
bool WriteMeasuredJpeg(FramingRun& run, std::vector<uint8_t>& encoded, const Carried& carried, int quality,
                       int components, ChromaSubsampling askedSubsampling, FrameResult* result, Failure* failure);

// Each page to the encoder of the output's format. A PNG input's bytes are read again there.
bool WriteOutput(FramingRun& run, const std::vector<HostImage>& pages, const InputImage& input,
                 const InputFacts& facts, FramePlan* plan, std::vector<uint8_t>& pngInput, FrameResult* result,
                 Failure* failure);
