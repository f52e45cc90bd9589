// Each format's writer: a framed page's rows handed to its encoder, what the encoder could not
// keep named as a loss, the bytes given to the output.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/formats/bmp/bmp_writer.h"
#include "host/formats/jpeg/jpeg_encoder.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_trailer.h"
#include "host/formats/png/png_codec.h"
#include "host/formats/tiff/tiff_writer.h"
#include "host/framing/framing_steps.h"
#include "host/framing/metadata_names.h"
#include "host/framing/output_plan.h"
#include "host/framing/span_record.h"
#include "host/framing/tiff_jpeg_coder.h"

void FillImageRow(void* context, uint32_t row, uint8_t* out) {
  auto* rows = static_cast<ImageRows*>(context);
  ConvertRow(*rows->image, static_cast<int32_t>(row), rows->format, out);
  CountRow(rows->count);
}

namespace {


const RowFormat kRgba8{4, 1, false, false};

// A palette PNG framed stays one where its palette, with the frame's colour, holds every colour:
// the input's entries in their order, so that its pixels keep their indices, and the colours it
// lacks after them.
bool KeepsPalette(const std::vector<uint8_t>& pngInput, const HostImage& image, RowCount* count,
                  std::vector<uint8_t>* palette) {
  if (pngInput.empty() || BytesPerSampleOf(image.layout) != 1 ||
      !ReadPngPalette(pngInput.data(), pngInput.size(), palette)) {
    return false;
  }
  PngLayout rgba;
  rgba.width = static_cast<uint32_t>(image.width);
  rgba.height = static_cast<uint32_t>(image.height);
  rgba.channels = 4;
  ImageRows rows{&image, kRgba8, count};
  if (CompletePalette(rgba, &FillImageRow, &rows, palette)) return true;
  palette->clear();  // more colours than a palette holds: true colour
  return false;
}

// A grey PNG of 1, 2 or 4 bits framed stays one where the frame's grey is one of its levels: the
// depth to write, 0 where it is written at the depth of its rows.
int KeptGreyDepth(const std::vector<uint8_t>& pngInput, const HostImage& image, const ImageRows& rows) {
  const int depth = pngInput.empty() ? 0 : PngLowGreyDepth(pngInput.data(), pngInput.size());
  if (depth == 0 || rows.format.channels != 1 || rows.format.bytesPerSample != 1) return 0;
  ImageRows grey = rows;
  return AreGreyLevels(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), &FillImageRow, &grey,
                       depth)
             ? depth
             : 0;
}

struct DecodingStopped {};

void DecodeAndFillRow(void* context, uint32_t row, uint8_t* out) {
  auto* d = static_cast<RowsAsDecoded*>(context);
  const bool oneRow = HoldsOneRow(d->decoder);
  if (oneRow && row + 1 < d->ready && d->status == DecodeStatus::Decoded) {
    d->status = StartDecodingPng(d->file->data(), d->file->size(), *d->limits, &d->image, &d->decoder,
                                 PngRowsHeld::One);
    d->ready = 0;
  }
  for (; d->ready <= row; ++d->ready) {
    if (d->status == DecodeStatus::Decoded) d->status = DecodePngThrough(&d->decoder, d->ready);
    if (d->status == DecodeStatus::Decoded) {
      const int32_t place = oneRow ? 0 : static_cast<int32_t>(d->ready);
      PaintRecordedRow(*d->paint, static_cast<int32_t>(d->ready), place, &d->target, &d->colour);
    }
  }
  // The writer stops at whatever its row source throws; the rest of a damaged file is not coded.
  if (d->status != DecodeStatus::Decoded) throw DecodingStopped{};
  ConvertRow(d->image, oneRow ? 0 : static_cast<int32_t>(row), d->rows->format, out);
  CountRow(d->rows->count);
}

}  // namespace

// A PNG input's chunks are read again for the layout the output has now (its background colour
// is written for that layout); what that drops beyond the first reading is a loss too. The input's
// bytes are given back once read, unless its rows are still to be decoded (`decoding`).
bool WritePngFile(FramingRun& run, const OutputPage& page, std::vector<uint8_t>& pngInput, Carried* plan,
                  FrameResult* result, Failure* failure, RowsAsDecoded* decoding) {
  const FrameOptions& options = run.options;
  PngLayout layout;
  layout.width = static_cast<uint32_t>(page.image->width);
  layout.height = static_cast<uint32_t>(page.image->height);
  ImageRows rows{page.image, page.rows, &run.rows};
  if (KeepsPalette(pngInput, *page.image, &run.rows, &layout.palette)) rows.format = kRgba8;
  layout.bitDepth = rows.format.bytesPerSample * 8;
  layout.channels = rows.format.channels;
  if (const int greyDepth = KeptGreyDepth(pngInput, *page.image, rows)) layout.bitDepth = greyDepth;
  // A PNG input's chunks are read again below; only another format's are taken from the plan.
  PngChunks chunks;
  std::vector<std::string> dropped;
  const Carried& carried = *plan;
  if (!pngInput.empty()) {
    // The plan's copy of them is let go first: one list of a file's chunks at a time.
    plan->pngChunks.clear();
    // A palette's chunks (sBIT) speak of its entries' three colours, whatever their alpha.
    const int channels = layout.palette.empty() ? layout.channels : 3;
    ReadPngMetadataChunks(pngInput.data(), pngInput.size(), layout.bitDepth, channels, &chunks, &dropped);
  } else {
    // From another format: a chunk a PNG reader would refuse beside these pixels (a profile of
    // grey for colours) is named, not written.
    PngChunks valid;
    for (const PngChunkView chunk : carried.pngChunks) {
      if (IsValidPngChunkFor(chunk, layout.channels)) {
        valid.push_back(chunk);
      } else {
        dropped.push_back(NameOf(chunk.type));
      }
    }
    chunks = std::move(valid);
  }
  for (const std::string& type : dropped) {
    std::string name = PngChunkName(type, {});
    bool known = std::any_of(result->losses.begin(), result->losses.end(),
                             [&](const LossItem& l) { return l.kind == Loss::Metadata && l.detail == Widen(name); });
    if (!known) AddLoss(&result->losses, Loss::Metadata, Widen(name));
  }
  if (RefusedForLosses(result->losses, options, failure)) return false;
  static const int kColourTypes[] = {0, 4, 2, 6};
  const bool indexed = !layout.palette.empty();
  if (indexed) KeepBackgroundIndex(pngInput, &chunks);
  const uint64_t goal = indexed ? ImageDataGoal(pngInput, PaletteIndexBits(layout.palette.size() / 4), 3)
                                : ImageDataGoal(pngInput, layout.bitDepth, kColourTypes[layout.channels - 1]);
  // Read for the last time, unless its rows are still to be decoded: its memory is the room the
  // image data held back against the goal takes.
  if (decoding == nullptr) std::vector<uint8_t>().swap(pngInput);
  const PngEffort effort = EffortFor(options.pngCompression, layout);
  PngRowSource source = &FillImageRow;
  void* sourceContext = &rows;
  if (decoding != nullptr) {
    decoding->rows = &rows;
    source = &DecodeAndFillRow;
    sourceContext = decoding;
  }
  return WriteOutputFile(run, failure, [&](const OutputSink& sink, Failure* why) {
    const bool written = WritePng(layout, source, sourceContext, chunks, effort, sink.write, sink.context,
                                  options.codecThreads, goal);
    if (decoding != nullptr && decoding->status != DecodeStatus::Decoded) {
      *why = DecodeFailure(ResultOf(decoding->status), options.limits);
      return false;
    }
    if (written) return true;
    const Failure outOfMemory{FrameStatus::OutOfMemory, L""};
    *why = sink.why(sink.context, &outOfMemory);
    return false;
  });
}

namespace {

bool WriteBmpFile(FramingRun& run, const OutputPage& page, const InputImage& input, const Carried& carried,
                  Failure* failure) {
  BmpLayout layout;
  layout.width = static_cast<uint32_t>(page.image->width);
  layout.height = static_cast<uint32_t>(page.image->height);
  layout.alpha = page.rows.channels == 4;
  layout.dpiX = input.dpiX;
  layout.dpiY = input.dpiY;
  layout.profile = carried.profile;
  if (uint64_t{layout.width} * (layout.alpha ? 4 : 3) * layout.height > 0xFFFF0000u) {
    *failure = {FrameStatus::TooLarge, L""};  // a BMP states its size in 32 bits
    return false;
  }
  ImageRows rows{page.image, page.rows, &run.rows};
  return WriteOutputFile(run, failure, [&](const OutputSink& sink, Failure* why) {
    if (WriteBmp(layout, &FillImageRow, &rows, sink.write, sink.context)) return true;
    *why = sink.why(sink.context, nullptr);
    return false;
  });
}

struct TiffRows {
  const std::vector<OutputPage>* pages;
  RowCount* count;
};

void FillTiffRow(void* context, uint32_t page, uint32_t row, uint8_t* out) {
  auto* rows = static_cast<TiffRows*>(context);
  const OutputPage& output = (*rows->pages)[page];
  ConvertRow(*output.image, static_cast<int32_t>(row), output.rows, out);
  CountRow(rows->count);
}

// Each page as its TIFF input page had it (compression, depth, tags); from another format the
// first with the carried profile, XMP, resolution and EXIF (its texts, orientation and
// directories), uncompressed.
bool WriteTiffFile(FramingRun& run, const std::vector<OutputPage>& pages, const InputImage& input, Carried* carried,
                   Failure* failure) {
  const FrameOptions& options = run.options;
  std::vector<TiffOutputPage> plans;
  for (size_t i = 0; i < pages.size(); ++i) {
    const TiffPagePlan* from = input.tiff != nullptr && i < input.tiff->pages.size() ? &input.tiff->pages[i] : nullptr;
    TiffOutputPage page = PlanTiffOutputPage(*pages[i].image, pages[i].rows.channels, from);
    page.jpegCoder = &CodeTiffJpegBlock;
    if (from == nullptr) {
      SetTiffResolutionDpi(input.dpiX, input.dpiY, &page.tags);
      if (i == 0 && !carried->profile.empty()) {
        page.tags.custom.push_back(TiffBytesTag(kTiffIccProfile, carried->profile, &carried->tiffValues));
      }
      if (i == 0 && !carried->xmp.empty()) {
        page.tags.custom.push_back(TiffBytesTag(kTiffXmp, carried->xmp, &carried->tiffValues));
      }
      if (i == 0) {
        const TiffPageTags& exif = carried->tiffTags;
        page.tags.custom.insert(page.tags.custom.end(), exif.custom.begin(), exif.custom.end());
        page.tags.orientation = exif.orientation;
        page.tags.exif = exif.exif;
      }
    }
    plans.push_back(std::move(page));
  }
  TiffRows rows{&pages, &run.rows};
  return WriteOutputFile(run, failure, [&](const OutputSink& sink, Failure* why) {
    std::string error;
    // A TIFF's own header form is kept: BigTIFF stays BigTIFF, and the byte order stays.
    TiffFileForm form;
    if (input.tiff != nullptr) form = TiffFileForm{input.tiff->bigTiff, input.tiff->bigEndian};
    if (WriteTiffPages(plans, &FillTiffRow, &rows, TiffSink{sink.context, sink.writeAt, sink.readAt}, &error,
                       options.codecThreads, form)) {
      return true;
    }
    *why = error == kTiffMakerNoteUnplaced ? Failure{FrameStatus::WriteFailed, L"", HostReason::MakerNoteUnplaced}
           : !error.empty()                 ? Failure{FrameStatus::WriteFailed, Widen(error)}
                                            : sink.why(sink.context, nullptr);
    return false;
  });
}

// The encoder's rows: the image's own where they are in the encoding's order, otherwise converted.
struct JpegRows {
  const HostImage* image;
  RowFormat format;
  bool direct;
};

const uint8_t* JpegRow(void* context, uint32_t row, uint8_t* scratch) {
  auto* rows = static_cast<JpegRows*>(context);
  if (rows->direct) return rows->image->Row(static_cast<int32_t>(row));
  ConvertRow(*rows->image, static_cast<int32_t>(row), rows->format, scratch);
  return scratch;
}

// Encodes in memory, with the carried segments, and checks that the encoder wrote what was asked.
bool WriteJpegFile(FramingRun& run, const OutputPage& page, const InputImage& input, const InputFacts& facts,
                   const Carried& carried, FrameResult* result, Failure* failure) {
  const FrameOptions& options = run.options;
  if (uint32_t(page.image->width) > kJpegMostDimension || uint32_t(page.image->height) > kJpegMostDimension) {
    *failure = {FrameStatus::TooLarge, L""};
    return false;
  }
  ChromaSubsampling askedSubsampling;
  JpegEncoding encoding = JpegEncodingFor(page, input, facts, carried, options, &askedSubsampling);
  const SampleLayout own = encoding.components == 3 ? SampleLayout::Bgr8 : SampleLayout::Grey8;
  JpegRows rows{page.image, page.rows, page.image->layout == own};
  std::vector<uint8_t> encoded;
  if (WriteJpeg(encoding, &JpegRow, &rows, &encoded) != DecodeStatus::Decoded) {
    // The sizes fit and the segments are whole ones: memory ran out.
    *failure = {FrameStatus::OutOfMemory, L""};
    return false;
  }
  return WriteMeasuredJpeg(run, encoded, carried, encoding.quality, encoding.components, askedSubsampling, result,
                           failure);
}

}  // namespace

// Writes an encoded JPEG once it is measured: a quality or subsampling other than the one asked
// for is named as a loss, so that no change goes unnamed. The input's trailer follows it.
bool WriteMeasuredJpeg(FramingRun& run, std::vector<uint8_t>& encoded, const Carried& carried, int quality,
                       int components, ChromaSubsampling askedSubsampling, FrameResult* result, Failure* failure) {
  const FrameOptions& options = run.options;
  JpegInfo written;
  if (ReadJpegInfo(encoded.data(), encoded.size(), &written) != DecodeStatus::Decoded) {
    *failure = {FrameStatus::WriteFailed, L"", HostReason::EncodedJpegUnreadable};
    return false;
  }
  if (written.quality != 0 && std::abs(written.quality - quality) > 1) {
    AddLoss(&result->losses, Loss::Quality, std::to_wstring(written.quality), std::to_wstring(quality));
  }
  if (components == 3 && written.subsampling != askedSubsampling) {
    AddLoss(&result->losses, Loss::Subsampling, SubsamplingName(written.subsampling), SubsamplingName(askedSubsampling));
  }
  if (RefusedForLosses(result->losses, options, failure)) return false;
  if (carried.jpegTrailer != nullptr && !AppendJpegTrailer(*carried.jpegTrailer, &encoded)) {
    *failure = {FrameStatus::TooLarge, L""};  // an MPF offset past 32 bits
    return false;
  }
  return WriteOutputFile(run, failure, [&](const OutputSink& sink, Failure* why) {
    if (sink.write(sink.context, encoded.data(), encoded.size())) return true;
    *why = sink.why(sink.context, nullptr);
    return false;
  });
}

// Each page to the encoder of the output's format. A PNG input's bytes are read again there.
bool WriteOutput(FramingRun& run, const std::vector<HostImage>& pages, const InputImage& input,
                 const InputFacts& facts, FramePlan* plan, std::vector<uint8_t>& pngInput, FrameResult* result,
                 Failure* failure) {
  std::vector<OutputPage> outputs;
  for (size_t i = 0; i < pages.size(); ++i) {
    outputs.push_back(OutputPage{&pages[i], RowsFor(pages[i], input.pages[i], plan->outFormat)});
    run.rows.all += static_cast<uint64_t>(pages[i].height);
  }
  switch (plan->outFormat) {
    case ImageFormat::Png: return WritePngFile(run, outputs[0], pngInput, &plan->carried, result, failure);
    case ImageFormat::Jpeg: return WriteJpegFile(run, outputs[0], input, facts, plan->carried, result, failure);
    case ImageFormat::Bmp: return WriteBmpFile(run, outputs[0], input, plan->carried, failure);
    default: return WriteTiffFile(run, outputs, input, &plan->carried, failure);
  }
}
