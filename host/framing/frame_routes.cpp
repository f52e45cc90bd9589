// The routes that frame a file while they decode it: a JPEG in its coefficients or encoded again
// beside its decoding, a PNG encoded row by row as it is decoded. The frame is recorded first,
// once: a route that cannot take the file leaves the record to the one that does.
#include "host/formats/jpeg/jpeg_coefficient_framing.h"
#include "host/formats/jpeg/jpeg_encoder.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_reencode.h"
#include "host/formats/png/png_codec.h"
#include "host/framing/framing_steps.h"
#include "host/framing/output_plan.h"

// JPEG to JPEG at the input's own tables, in its coefficients: the frame's blocks alone are
// encoded again. *done is false where the file's coding does not allow it: it is then decoded
// and encoded whole.
bool FrameJpegCoefficientsInto(FramingRun& run, const std::vector<uint8_t>& bytes, const InputFacts& facts,
                               const Carried& carried, bool transposed, FrameResult* result, Failure* failure,
                               bool* done) {
  const FrameOptions& options = run.options;
  *done = false;
  if (!RecordFrame(run.filter, static_cast<int32_t>(facts.jpeg.width), static_cast<int32_t>(facts.jpeg.height),
                   transposed, &run.firstPage, failure)) {
    return false;
  }
  const PaintedPicture& paint = run.firstPage.picture;
  std::vector<uint8_t> encoded;
  CoefficientFraming framing;
  DecodeStatus status = FrameJpegCoefficients(bytes.data(), bytes.size(), options.limits, paint, carried.jpegSegments,
                                            options.codecThreads, &encoded, &framing);
  if (status == DecodeStatus::Unsupported) return true;
  *done = true;
  if (status != DecodeStatus::Decoded) {
    *failure = DecodeFailure(ResultOf(status), options.limits);
    return false;
  }
  result->frameOutside = paint.painted == 0;
  result->repairedData = framing.warnings > 0;
  const int quality = facts.jpeg.quality > 0 ? facts.jpeg.quality : 92;
  return WriteMeasuredJpeg(run, encoded, carried, quality, facts.jpeg.components, facts.jpeg.subsampling, result,
                           failure);
}

// JPEG to JPEG encoded whole, decoded beside the encoding, the frame recorded and painted into
// each row as it comes. *done is false for a grey picture under a frame of colour, which turns to
// colour as the frame is painted: it goes the usual way.
bool ReencodeJpegInto(FramingRun& run, const std::vector<uint8_t>& bytes, const InputImage& input,
                      const InputFacts& facts, const Carried& carried, FrameResult* result, Failure* failure,
                      bool* done) {
  const FrameOptions& options = run.options;
  *done = false;
  const PagePlan& plan = input.pages[0];
  if (plan.width > kJpegMostDimension || plan.height > kJpegMostDimension) {
    *done = true;
    *failure = {FrameStatus::TooLarge, L""};
    return false;
  }
  const bool transposed = !options.ignoreOrientation && ViewedTransposed(carried, input, ImageFormat::Jpeg, 0);
  if (!RecordFrame(run.filter, static_cast<int32_t>(plan.width), static_cast<int32_t>(plan.height), transposed,
                   &run.firstPage, failure)) {
    return false;
  }
  const PaintedPicture& paint = run.firstPage.picture;
  if (IsGrey(plan.layout) && !paint.grey) return true;
  *done = true;
  HostImage shape;  // the decoded picture's size and layout, for the encoding; no pixels
  shape.width = static_cast<int32_t>(plan.width);
  shape.height = static_cast<int32_t>(plan.height);
  shape.layout = plan.layout;
  ChromaSubsampling asked;
  const JpegEncoding encoding =
      JpegEncodingFor(OutputPage{&shape, RowsFor(shape, plan, ImageFormat::Jpeg)}, input, facts, carried, options, &asked);
  std::vector<uint8_t> encoded;
  std::string detail;
  long warnings = 0;
  DecodeStatus status = ReencodeJpeg(bytes.data(), bytes.size(), options.limits, paint, encoding, options.codecThreads,
                                     &encoded, &detail, &warnings);
  result->repairedData = warnings > 0;
  if (status != DecodeStatus::Decoded) {
    *failure = DecodeFailure(ResultOf(status, detail), options.limits);
    return false;
  }
  result->frameOutside = paint.painted == 0;
  return WriteMeasuredJpeg(run, encoded, carried, encoding.quality, encoding.components, asked, result, failure);
}

// PNG to PNG with the frame recorded first, so that rows are encoded while the rest are decoded.
// *done is false where the frame must be painted into a decoded picture: a palette that may be
// kept (its colours counted first), a grey of fewer than 8 bits that may be (its greys checked),
// a picture told grey by its pixels (a grey palette, grey with
// transparency), and a grey picture that a coloured frame turns into colour.
bool FramePngWhileDecoding(FramingRun& run, std::vector<uint8_t>& bytes, const InputImage& input, Carried* carried,
                           FrameResult* result, Failure* failure, bool* done) {
  const FrameOptions& options = run.options;
  *done = false;
  const PagePlan& plan = input.pages[0];
  std::vector<uint8_t> palette;
  if (input.pages.size() != 1 || ReadPngPalette(bytes.data(), bytes.size(), &palette) ||
      PngLowGreyDepth(bytes.data(), bytes.size()) != 0 || (plan.grey && !IsGrey(plan.layout))) {
    return true;
  }
  // The header's claim is judged first, before the plug-in is handed a picture of that size.
  RowsAsDecoded decoding;
  decoding.file = &bytes;
  decoding.limits = &options.limits;
  DecodeStatus started = StartDecodingPng(bytes.data(), bytes.size(), options.limits, &decoding.image,
                                          &decoding.decoder, PngRowsHeld::One);
  if (started != DecodeStatus::Decoded) {
    *done = true;
    *failure = DecodeFailure(ResultOf(started), options.limits);
    return false;
  }
  HostImage shape;  // the picture's size and layout, for the encoding; its rows are the decoder's
  shape.width = static_cast<int32_t>(plan.width);
  shape.height = static_cast<int32_t>(plan.height);
  shape.layout = decoding.image.layout;
  const bool transposed = !options.ignoreOrientation && ViewedTransposed(*carried, input, ImageFormat::Png, 0);
  if (!RecordFrame(run.filter, shape.width, shape.height, transposed, &run.firstPage, failure)) return false;
  const PaintedPicture& paint = run.firstPage.picture;
  if (IsGrey(shape.layout) && !paint.grey) return true;
  *done = true;
  decoding.paint = &paint;
  decoding.target.image = &decoding.image;
  result->frameOutside = paint.painted == 0;
  run.rows.all += static_cast<uint64_t>(shape.height);
  const OutputPage page{&shape, RowsFor(shape, plan, ImageFormat::Png)};
  return WritePngFile(run, page, bytes, carried, result, failure, &decoding);
}
