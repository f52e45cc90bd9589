// Framing one file: what its pages and metadata become in the output's format, what would be
// lost (refused unless allowed), the filter over each page, and the output moved into place.
#include "host/win32/frame_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "host/formats/bmp/bmp_writer.h"
#include "host/formats/input_image.h"
#include "host/formats/jpeg/jpeg_encoder.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_coefficient_framing.h"
#include "host/formats/jpeg/jpeg_painted.h"
#include "host/formats/jpeg/jpeg_reencode.h"
#include "host/formats/jpeg/jpeg_trailer.h"
#include "host/formats/png/png_codec.h"
#include "host/formats/png/png_reader.h"
#include "host/formats/tiff/tiff_writer.h"
#include "host/framing/decode_failure.h"
#include "host/framing/frame_plan.h"
#include "host/framing/tiff_jpeg_coder.h"
#include "host/framing/metadata_names.h"
#include "host/framing/output_plan.h"
#include "host/image/host_image.h"
#include "host/image/threads.h"
#include "host/image/memory_budget.h"
#include "host/image/reduced_copy.h"
#include "host/win32/output_file.h"
#include "host/messages/message_ids.h"
#include "host/messages/messages.h"

namespace {

// The span writer paints into one process-wide target, so one filter call runs at a time.
std::mutex filterLock;

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

Failure InputFailure(DWORD error) {
  if (IsMissing(error)) return {FrameStatus::InputNotFound, L""};
  if (error == ERROR_SHARING_VIOLATION) return {FrameStatus::InputInUse, L""};
  if (error == ERROR_ACCESS_DENIED) return {FrameStatus::InputAccessDenied, L""};
  return {FrameStatus::InputOpenFailed, SystemReason(error)};
}

Failure OutputFailure(DWORD error) {
  if (error == ERROR_PATH_NOT_FOUND) return {FrameStatus::OutputFolderMissing, L""};
  if (error == ERROR_SHARING_VIOLATION) return {FrameStatus::OutputInUse, L""};
  if (error == ERROR_FILE_READ_ONLY) return {FrameStatus::OutputReadOnly, L""};
  if (error == ERROR_ACCESS_DENIED) return {FrameStatus::OutputAccessDenied, L""};
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) {
    return {FrameStatus::OutOfMemory, L""};
  }
  return {FrameStatus::WriteFailed, SystemReason(error)};
}

bool ReadInputFile(const std::wstring& path, std::vector<uint8_t>* bytes, Failure* failure) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *failure = InputFailure(GetLastError());
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *failure = {FrameStatus::InputIsFolder, L""};
    return false;
  }
  // Shared for deletion too, so that another file can be moved over it while it is read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *failure = InputFailure(GetLastError());
    return false;
  }
  LARGE_INTEGER size{};
  bool read = GetFileSizeEx(file, &size) != FALSE;
  if (read && size.QuadPart > 0xFFFFFFFFLL) {
    CloseHandle(file);
    *failure = {FrameStatus::TooLarge, L""};
    return false;
  }
  try {
    bytes->resize(read ? static_cast<size_t>(size.QuadPart) : 0);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  DWORD got = 0;
  read = read && (bytes->empty() || ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr));
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!read || got != bytes->size()) {
    *failure = {FrameStatus::InputOpenFailed, SystemReason(read ? ERROR_HANDLE_EOF : error)};
    return false;
  }
  return true;
}

std::wstring FolderOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return L".";
  if (cut == 0) return path.substr(0, 1);
  if (cut == 2 && path[1] == L':') return path.substr(0, 3);
  return path.substr(0, cut);
}


// The rows handed to the encoders, told to options.progress a hundred times a file at most.
// Encoders ask for rows on the calling thread, so each FrameFile call has its own count.
struct RowCount {
  const FrameOptions* options = nullptr;
  uint64_t done = 0, all = 0, next = 0;
  bool hold = false;  // at the first row, until a stop is asked for
};
thread_local RowCount* rowCount = nullptr;

bool StopAsked(const FrameOptions& options) { return options.stop != nullptr && options.stop->load(); }

// The tests of a stop hold one named file mid-way, its temporary file begun and its original
// untouched, until they have asked for the stop: WAKUSEN_TEST_HOLD names it (its file name);
// WAKUSEN_TEST_HOLD_DECODE one held at its decoder's first question whether to stop.
bool HeldForTest(const std::wstring& in, const FrameOptions& options, const wchar_t* variable = L"WAKUSEN_TEST_HOLD") {
  wchar_t name[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(variable, name, MAX_PATH);
  if (options.stop == nullptr || length == 0 || length >= MAX_PATH) return false;
  size_t cut = in.find_last_of(L"\\/");
  return in.substr(cut == std::wstring::npos ? 0 : cut + 1) == name;
}

// A decoder's question whether to stop, asked on any of its threads. A file held for a test sets
// the event the test waits on, so that the stop comes while it decodes.
struct DecodeStop {
  const FrameOptions* options = nullptr;
  std::atomic<bool> hold{false};
};
bool DecodeStopAsked(void* context) {
  auto* stop = static_cast<DecodeStop*>(context);
  if (stop->hold.exchange(false)) {
    if (HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"wakusen-test-held")) {
      SetEvent(held);
      CloseHandle(held);
    }
    while (!StopAsked(*stop->options)) Sleep(5);
  }
  return StopAsked(*stop->options);
}

void CountRow() {
  RowCount* count = rowCount;
  if (count == nullptr) return;
  if (count->hold) {
    count->hold = false;
    while (!StopAsked(*count->options)) Sleep(5);
  }
  if (count->options->progress == nullptr) return;
  if (++count->done < count->next && count->done < count->all) return;
  count->next = count->done + std::max<uint64_t>(1, count->all / 100);
  count->options->progress(count->options->progressContext, std::min(count->done, count->all), count->all);
}

// An encoder's rows, each converted from the image when the encoder asks for it.
struct ImageRows {
  const HostImage* image;
  RowFormat format;
};

void FillImageRow(void* context, uint32_t row, uint8_t* out) {
  auto* rows = static_cast<ImageRows*>(context);
  ConvertRow(*rows->image, static_cast<int32_t>(row), rows->format, out);
  CountRow();
}

bool SinkToFile(void* context, const uint8_t* bytes, size_t count) {
  return WriteOutputBytes(static_cast<OutputFile*>(context), bytes, count);
}

// Why a writer stopped: the file's own error where there was one, otherwise `otherwise`.
Failure WriterFailure(const OutputFile& file, const Failure& otherwise) {
  return file.error != 0 ? OutputFailure(file.error) : otherwise;
}

// A writer that stopped with no reason of its own or of the file's.
Failure WriteFault() { return {FrameStatus::WriteFailed, SystemReason(ERROR_WRITE_FAULT)}; }

// The output written under a temporary name and moved into place when whole: `write` (taking the
// OutputFile and the Failure) fills it, or says why not and returns false.
template <typename Write>
bool WriteThroughTemporary(const std::wstring& out, const FrameOptions& options, Failure* failure, Write write) {
  OutputFile file;
  file.stop = options.stop;
  if (!BeginOutputFile(out, &file)) {
    *failure = OutputFailure(file.error);
    return false;
  }
  // A writer that wrote all it had before the stop is abandoned too: the stop is for the files
  // not yet in place.
  if (!write(&file, failure) || StopAsked(options)) return false;
  if (FinishOutputFile(&file)) return true;
  *failure = OutputFailure(file.error);
  return false;
}

const RowFormat kRgba8{4, 1, false, false};

// A palette PNG framed stays one where its palette, with the frame's colour, holds every colour:
// the input's entries in their order, so that its pixels keep their indices, and the colours it
// lacks after them.
bool KeepsPalette(const std::vector<uint8_t>& pngInput, const HostImage& image, std::vector<uint8_t>* palette) {
  if (pngInput.empty() || BytesPerSampleOf(image.layout) != 1 ||
      !ReadPngPalette(pngInput.data(), pngInput.size(), palette)) {
    return false;
  }
  PngLayout rgba;
  rgba.width = static_cast<uint32_t>(image.width);
  rgba.height = static_cast<uint32_t>(image.height);
  rgba.channels = 4;
  ImageRows rows{&image, kRgba8};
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

// A PNG decoded as it is written: each row decoded when the encoder first asks for it, and the
// frame's recorded runs painted into it. Where the decoder holds one row (`image` is then that
// row), a row asked for again after later ones, as the writer does when it writes the picture a
// second time, is decoded again from the file's start.
struct RowsAsDecoded {
  ImageRows* rows = nullptr;
  const std::vector<uint8_t>* file = nullptr;
  const ImageLimits* limits = nullptr;
  HostImage image;  // the decoded rows
  PngRowDecoder decoder;
  const PaintedPicture* paint = nullptr;
  SpanTarget target;
  std::vector<uint8_t> colour;  // a run's pixels
  uint32_t ready = 0;           // rows decoded and painted
  DecodeStatus status = DecodeStatus::Decoded;
};

struct DecodingStopped {};

void PaintRecordedRow(RowsAsDecoded* d, uint32_t row) {
  const int32_t place = HoldsOneRow(d->decoder) ? 0 : static_cast<int32_t>(row);
  for (const PaintedRun& run : d->paint->rows[row]) {
    for (size_t x = 0; x <= static_cast<size_t>(run.to - run.from); ++x) std::memcpy(&d->colour[3 * x], run.bgr, 3);
    PaintSpan(&d->target, place, run.from, run.to, d->colour.data());
  }
}

void DecodeAndFillRow(void* context, uint32_t row, uint8_t* out) {
  auto* d = static_cast<RowsAsDecoded*>(context);
  if (HoldsOneRow(d->decoder) && row + 1 < d->ready && d->status == DecodeStatus::Decoded) {
    d->status = StartDecodingPng(d->file->data(), d->file->size(), *d->limits, &d->image, &d->decoder,
                                 PngRowsHeld::One);
    d->ready = 0;
  }
  for (; d->ready <= row; ++d->ready) {
    if (d->status == DecodeStatus::Decoded) d->status = DecodePngThrough(&d->decoder, d->ready);
    if (d->status == DecodeStatus::Decoded) PaintRecordedRow(d, d->ready);
  }
  // The writer stops at whatever its row source throws; the rest of a damaged file is not coded.
  if (d->status != DecodeStatus::Decoded) throw DecodingStopped{};
  ConvertRow(d->image, HoldsOneRow(d->decoder) ? 0 : static_cast<int32_t>(row), d->rows->format, out);
  CountRow();
}

// A PNG input's chunks are read again for the layout the output has now (its background colour
// is written for that layout); what that drops beyond the first reading is a loss too. The input's
// bytes are given back once read, unless its rows are still to be decoded (`decoding`).
bool WritePngFile(const std::wstring& out, const OutputPage& page, std::vector<uint8_t>& pngInput,
                  Carried* plan, const FrameOptions& options, FrameResult* result,
                  Failure* failure, RowsAsDecoded* decoding = nullptr) {
  PngLayout layout;
  layout.width = static_cast<uint32_t>(page.image->width);
  layout.height = static_cast<uint32_t>(page.image->height);
  ImageRows rows{page.image, page.rows};
  if (KeepsPalette(pngInput, *page.image, &layout.palette)) rows.format = kRgba8;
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
  return WriteThroughTemporary(out, options, failure, [&](OutputFile* file, Failure* why) {
    const bool written = WritePng(layout, source, sourceContext, chunks, effort, &SinkToFile, file,
                                  options.codecThreads, goal);
    if (decoding != nullptr && decoding->status != DecodeStatus::Decoded) {
      *why = DecodeFailure(ResultOf(decoding->status), options.limits);
      return false;
    }
    if (written) return true;
    *why = WriterFailure(*file, {FrameStatus::OutOfMemory, L""});
    return false;
  });
}

bool WriteBmpFile(const std::wstring& out, const OutputPage& page, const InputImage& input,
                  const Carried& carried, const FrameOptions& options, Failure* failure) {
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
  ImageRows rows{page.image, page.rows};
  return WriteThroughTemporary(out, options, failure, [&](OutputFile* file, Failure* why) {
    if (WriteBmp(layout, &FillImageRow, &rows, &SinkToFile, file)) return true;
    *why = WriterFailure(*file, WriteFault());
    return false;
  });
}

struct TiffRows {
  const std::vector<OutputPage>* pages;
};

void FillTiffRow(void* context, uint32_t page, uint32_t row, uint8_t* out) {
  const OutputPage& output = (*static_cast<TiffRows*>(context)->pages)[page];
  ConvertRow(*output.image, static_cast<int32_t>(row), output.rows, out);
  CountRow();
}

bool TiffWriteAt(void* context, uint64_t offset, const uint8_t* bytes, size_t count) {
  return WriteOutputBytesAt(static_cast<OutputFile*>(context), offset, bytes, count);
}
bool TiffReadAt(void* context, uint64_t offset, uint8_t* bytes, size_t count) {
  return ReadOutputBytesAt(static_cast<OutputFile*>(context), offset, bytes, count);
}

// Each page as its TIFF input page had it (compression, depth, tags); from another format the
// first with the carried profile, XMP, resolution and EXIF (its texts, orientation and
// directories), uncompressed.
bool WriteTiffFile(const std::wstring& out, const std::vector<OutputPage>& pages, const InputImage& input,
                   Carried* carried, const FrameOptions& options, Failure* failure) {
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
  TiffRows rows{&pages};
  return WriteThroughTemporary(out, options, failure, [&](OutputFile* file, Failure* why) {
    std::string error;
    // A TIFF's own header form is kept: BigTIFF stays BigTIFF, and the byte order stays.
    TiffFileForm form;
    if (input.tiff != nullptr) form = TiffFileForm{input.tiff->bigTiff, input.tiff->bigEndian};
    if (WriteTiffPages(plans, &FillTiffRow, &rows, TiffSink{file, &TiffWriteAt, &TiffReadAt}, &error,
                       options.codecThreads, form)) {
      return true;
    }
    *why = error == kTiffMakerNoteUnplaced ? Failure{FrameStatus::WriteFailed, L"", IDS_DETAIL_MAKER_NOTE_UNPLACED}
           : !error.empty()                 ? Failure{FrameStatus::WriteFailed, Widen(error)}
                                            : WriterFailure(*file, WriteFault());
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

bool WriteMeasuredJpeg(const std::wstring& out, std::vector<uint8_t>& encoded, const Carried& carried, int quality,
                       int components, ChromaSubsampling askedSubsampling, const FrameOptions& options,
                       FrameResult* result, Failure* failure);

// Encodes in memory, with the carried segments, and checks that the encoder wrote what was asked.
bool WriteJpegFile(const std::wstring& out, const OutputPage& page, const InputImage& input,
                   const InputFacts& facts, const Carried& carried, const FrameOptions& options,
                   FrameResult* result, Failure* failure) {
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
  return WriteMeasuredJpeg(out, encoded, carried, encoding.quality, encoding.components, askedSubsampling, options,
                           result, failure);
}

// Writes an encoded JPEG once it is measured: a quality or subsampling other than the one asked
// for is named as a loss, so that no change goes unnamed. The input's trailer follows it.
bool WriteMeasuredJpeg(const std::wstring& out, std::vector<uint8_t>& encoded, const Carried& carried, int quality,
                       int components, ChromaSubsampling askedSubsampling, const FrameOptions& options,
                       FrameResult* result, Failure* failure) {
  JpegInfo written;
  if (ReadJpegInfo(encoded.data(), encoded.size(), &written) != DecodeStatus::Decoded) {
    *failure = {FrameStatus::WriteFailed, L"", IDS_DETAIL_JPEG_UNREADABLE};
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
  return WriteThroughTemporary(out, options, failure, [&](OutputFile* file, Failure* why) {
    if (WriteOutputBytes(file, encoded.data(), encoded.size())) return true;
    *why = WriterFailure(*file, WriteFault());
    return false;
  });
}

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

// JPEG to JPEG at the input's own tables, in its coefficients: the frame's blocks alone are
// encoded again. *done is false where the file's coding does not allow it: it is then decoded
// and encoded whole.
bool FrameJpegCoefficientsInto(const FilterRun& filter, const std::wstring& out, const std::vector<uint8_t>& bytes,
                               const InputFacts& facts, const Carried& carried, const FrameOptions& options,
                               bool transposed, FrameResult* result, Failure* failure, bool* done) {
  *done = false;
  PaintedPicture paint;
  if (!RecordFrame(filter, static_cast<int32_t>(facts.jpeg.width), static_cast<int32_t>(facts.jpeg.height), transposed,
                   &paint, failure)) {
    return false;
  }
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
  return WriteMeasuredJpeg(out, encoded, carried, quality, facts.jpeg.components, facts.jpeg.subsampling, options,
                           result, failure);
}

// JPEG to JPEG encoded whole, decoded beside the encoding, the frame recorded and painted into
// each row as it comes. *done is false for a grey picture under a frame of colour, which turns to
// colour as the frame is painted: it goes the usual way.
bool ReencodeJpegInto(const FilterRun& filter, const std::wstring& out, const std::vector<uint8_t>& bytes,
                      const InputImage& input, const InputFacts& facts, const Carried& carried,
                      const FrameOptions& options, FrameResult* result, Failure* failure, bool* done) {
  *done = false;
  const PagePlan& plan = input.pages[0];
  if (plan.width > kJpegMostDimension || plan.height > kJpegMostDimension) {
    *done = true;
    *failure = {FrameStatus::TooLarge, L""};
    return false;
  }
  PaintedPicture paint;
  const bool transposed = !options.ignoreOrientation && ViewedTransposed(carried, input, ImageFormat::Jpeg, 0);
  if (!RecordFrame(filter, static_cast<int32_t>(plan.width), static_cast<int32_t>(plan.height), transposed, &paint,
                   failure)) {
    return false;
  }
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
  return WriteMeasuredJpeg(out, encoded, carried, encoding.quality, encoding.components, asked, options, result,
                           failure);
}

// PNG to PNG with the frame recorded first, so that rows are encoded while the rest are decoded.
// *done is false where the frame must be painted into a decoded picture: a palette that may be
// kept (its colours counted first), a grey of fewer than 8 bits that may be (its greys checked),
// a picture told grey by its pixels (a grey palette, grey with
// transparency), and a grey picture that a coloured frame turns into colour.
bool FramePngWhileDecoding(const FilterRun& filter, const std::wstring& out, std::vector<uint8_t>& bytes,
                           const InputImage& input, Carried* carried, const FrameOptions& options,
                           FrameResult* result, Failure* failure, bool* done) {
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
  PaintedPicture paint;
  if (!RecordFrame(filter, shape.width, shape.height, transposed, &paint, failure)) return false;
  if (IsGrey(shape.layout) && !paint.grey) return true;
  *done = true;
  decoding.paint = &paint;
  decoding.target.image = &decoding.image;
  decoding.colour.resize(static_cast<size_t>(shape.width) * 3);
  result->frameOutside = paint.painted == 0;
  if (rowCount != nullptr) rowCount->all += static_cast<uint64_t>(shape.height);
  const OutputPage page{&shape, RowsFor(shape, plan, ImageFormat::Png)};
  return WritePngFile(out, page, bytes, carried, options, result, failure, &decoding);
}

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

// The input's bytes, once the output's folder is known to be there to take the result and an
// output already there could be replaced: before any work is spent on a file that cannot be.
bool ReadInput(const std::wstring& in, const std::wstring& out, std::vector<uint8_t>* bytes, Failure* failure) {
  if (!ReadInputFile(in, bytes, failure)) return false;
  std::wstring folder = FolderOf(out);
  DWORD folderAttributes = GetFileAttributesW(folder.c_str());
  if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *failure = {FrameStatus::OutputFolderMissing, L""};
    return false;
  }
  if (DWORD problem = OutputTargetProblem(out)) {
    *failure = OutputFailure(problem);
    return false;
  }
  RemoveLeftoversIn(folder);
  return true;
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

// Whether page i of a TIFF is a reduced-resolution copy (an overview) of the page before it.
bool IsOverview(const InputImage& input, size_t i) {
  return input.tiff != nullptr && i < input.tiff->pages.size() && (input.tiff->pages[i].tags.subfileType & 1) != 0;
}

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

// Each page to the encoder of the output's format. A PNG input's bytes are read again there.
bool WriteOutput(const std::wstring& out, const std::vector<HostImage>& pages, const InputImage& input,
                 const InputFacts& facts, FramePlan* plan, std::vector<uint8_t>& pngInput, const FrameOptions& options,
                 FrameResult* result, Failure* failure) {
  std::vector<OutputPage> outputs;
  for (size_t i = 0; i < pages.size(); ++i) {
    outputs.push_back(OutputPage{&pages[i], RowsFor(pages[i], input.pages[i], plan->outFormat)});
    if (rowCount != nullptr) rowCount->all += static_cast<uint64_t>(pages[i].height);
  }
  switch (plan->outFormat) {
    case ImageFormat::Png: return WritePngFile(out, outputs[0], pngInput, &plan->carried, options, result, failure);
    case ImageFormat::Jpeg:
      return WriteJpegFile(out, outputs[0], input, facts, plan->carried, options, result, failure);
    case ImageFormat::Bmp: return WriteBmpFile(out, outputs[0], input, plan->carried, options, failure);
    default: return WriteTiffFile(out, outputs, input, &plan->carried, options, failure);
  }
}

bool FrameInto(const FilterRun& filter, const std::wstring& in, const std::wstring& out,
               const FrameOptions& options, FrameResult* result, Failure* failure) {
  ImageFormat outFormat = FormatOfPath(out);
  if (outFormat == ImageFormat::Unknown && !options.unnamedTakesInputFormat) {
    *failure = {FrameStatus::UnknownOutputFormat, L""};
    return false;
  }
  std::vector<uint8_t> bytes;
  InputImage input;
  InputFacts facts;
  if (!ReadInput(in, out, &bytes, failure)) return false;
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
    bool framed = FrameJpegCoefficientsInto(filter, out, bytes, facts, plan.carried, options, transposed, result, failure, &done);
    if (done || !framed) return framed;
  }
  if (outFormat == ImageFormat::Jpeg && input.format == ImageFormat::Jpeg) {
    bool done = false;
    bool framed = ReencodeJpegInto(filter, out, bytes, input, facts, plan.carried, options, result, failure, &done);
    if (done || !framed) return framed;
  }
  if (outFormat == ImageFormat::Png && input.format == ImageFormat::Png) {
    bool done = false;
    bool framed = FramePngWhileDecoding(filter, out, bytes, input, &plan.carried, options, result, failure, &done);
    if (done || !framed) return framed;
  }
  std::vector<HostImage> pages;
  if (!DecodePages(input, plan.pagesWritten, options, &pages, result, failure)) return false;
  // Only a PNG into a PNG reads its input again; the memory is the encoder's otherwise.
  if (input.format != ImageFormat::Png || outFormat != ImageFormat::Png) std::vector<uint8_t>().swap(bytes);
  if (!FramePages(filter, plan, input, options, &pages, result, failure)) return false;
  return WriteOutput(out, pages, input, facts, &plan, bytes, options, result, failure);
}

}  // namespace

namespace {

// For one page's pixels, unless the user set a limit; the host's one default count of threads for
// a file's codecs, unless a batch shared them out.
FrameOptions WithDefaultLimits(FrameOptions options) {
  if (options.codecThreads == 0) options.codecThreads = DefaultThreads();
  if (options.limits.maxPixelBytes == 0) options.limits.maxPixelBytes = DefaultMemoryLimit();
  return options;
}

}  // namespace

uint64_t DefaultMemoryLimit() {
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  return GlobalMemoryStatusEx(&memory) ? memory.ullTotalPhys / 4 * 3 : 0;
}

FrameResult FrameFile(const FilterRun& filter, const std::wstring& in, const std::wstring& out,
                      const FrameOptions& asked) {
  FrameOptions options = WithDefaultLimits(asked);
  DecodeStop decodeStop;
  decodeStop.options = &options;
  decodeStop.hold = HeldForTest(in, options, L"WAKUSEN_TEST_HOLD_DECODE");
  if (options.stop != nullptr) options.limits.stop = {&DecodeStopAsked, &decodeStop};
  FrameResult result;
  Failure failure{FrameStatus::Framed, L""};
  bool framed = false;
  RowCount count;
  count.options = &options;
  count.hold = HeldForTest(in, options);
  rowCount = &count;
  try {
    framed = !StopAsked(options) && FrameInto(filter, in, out, options, &result, &failure);
  } catch (const std::bad_alloc&) {
    failure = {FrameStatus::OutOfMemory, L""};
  }
  rowCount = nullptr;
  // Whatever failed once the stop was asked for failed for it: the file was abandoned.
  if (!framed && StopAsked(options)) failure = {FrameStatus::Stopped, L""};
  if (!framed) {
    result.status = failure.status;
    result.detail = failure.detail;
    result.detailMessage = failure.detailMessage;
    if (failure.status != FrameStatus::WouldLose) result.losses.clear();
  }
  return result;
}
