// Framing one file: what its pages and metadata become in the output's format, what would be
// lost (refused unless allowed), the filter over each page, and the output moved into place.
#include "host/frame_file.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "host/formats/bmp/bmp_writer.h"
#include "host/file_facts.h"
#include "host/framing/orientation.h"
#include "host/image/host_image.h"
#include "host/image_file.h"
#include "host/formats/jpeg/jpeg_decoder.h"
#include "host/formats/jpeg/jpeg_encoder.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_lossless.h"
#include "host/formats/jpeg/jpeg_painted.h"
#include "host/formats/jpeg/jpeg_resolution.h"
#include "host/messages/message_ids.h"
#include "host/messages/messages.h"
#include "host/framing/metadata_carry.h"
#include "host/formats/png/png_codec.h"
#include "host/formats/png/png_reader.h"
#include "host/formats/tiff/tiff_writer.h"

namespace {

// The span writer paints into one process-wide target, so one filter call runs at a time.
std::mutex filterLock;

struct Failure {
  FrameStatus status;
  std::wstring detail;
  int detailMessage = 0;
};

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring HexCode(HRESULT hr) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

Failure InputFailure(DWORD error) {
  if (IsMissing(error)) return {FrameStatus::InputNotFound, L""};
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
    return {FrameStatus::InputAccessDenied, L""};
  }
  return {FrameStatus::InputOpenFailed, SystemReason(error)};
}

Failure OutputFailure(DWORD error) {
  if (error == ERROR_PATH_NOT_FOUND) return {FrameStatus::OutputFolderMissing, L""};
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
    return {FrameStatus::OutputAccessDenied, L""};
  }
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


// What the input holds beside its pixels, as read from its own bytes.
struct InputFacts {
  std::vector<PngChunk> pngChunks;
  std::vector<std::string> pngDropped;  // chunks the PNG reader could not carry over
  bool isJpeg = false;
  JpegInfo jpeg;
  const TiffInput* tiff = nullptr;  // a TIFF's pages with their tags, as libtiff read them
  BmpColourSpace bmpColourSpace = BmpColourSpace::Usual;
  std::vector<uint8_t> bmpProfile;
};

void ReadFacts(const std::vector<uint8_t>& bytes, ImageFormat format, InputFacts* facts) {
  if (format == ImageFormat::Png) {
    ReadPngMetadataChunks(bytes.data(), bytes.size(), &facts->pngChunks, &facts->pngDropped);
  } else if (format == ImageFormat::Jpeg) {
    facts->isJpeg = ReadJpegInfo(bytes.data(), bytes.size(), &facts->jpeg) == JpegStatus::Ok;
  } else if (format == ImageFormat::Bmp) {
    facts->bmpColourSpace = ReadBmpColourSpace(bytes.data(), bytes.size(), &facts->bmpProfile);
  }
}

// Whether the input states its resolution at all: a decoder reports a default (96 or 72 dpi)
// when it does not, which no output should take as the picture's own.
bool StatesResolution(ImageFormat format, const InputFacts& facts) {
  switch (format) {
    case ImageFormat::Png:
      return std::any_of(facts.pngChunks.begin(), facts.pngChunks.end(),
                         [](const PngChunk& c) { return c.type == "pHYs"; });
    case ImageFormat::Tiff:
      return facts.tiff != nullptr && !facts.tiff->pages.empty() && facts.tiff->pages[0].tags.resolution;
    case ImageFormat::Jpeg: {
      JpegResolution resolution;
      return StatedJpegResolution(facts.jpeg, &resolution);
    }
    default: return true;
  }
}

bool IsIccSegment(const std::vector<uint8_t>& segment) {
  return JpegSegmentName(segment) == "ICC profile";
}
bool IsAdobeSegment(const std::vector<uint8_t>& segment) {
  return segment.size() >= 9 && segment[1] == 0xEE && std::equal(segment.begin() + 4, segment.begin() + 9, "Adobe");
}

// What reaches the output beside the pixels, and the names of what cannot.
struct Carried {
  std::vector<PngChunk> pngChunks;                 // PNG output
  bool jpegSegmentsFromInput = false;              // JPEG output: the input's own segments
  std::vector<std::vector<uint8_t>> jpegSegments;
  std::vector<uint8_t> profile;                    // BMP and TIFF output: an ICC profile to embed
  std::vector<uint8_t> xmp;                        // TIFF output: an XMP packet
  TiffValuePool tiffValues;                        // TIFF output from another format: its tags' values
  std::vector<std::string> lost;
};

// Pixels a metre, or with `unitless` the aspect ratio as it is.
PngChunk ResolutionChunk(double dpiX, double dpiY, bool unitless) {
  PngChunk chunk;
  chunk.type = "pHYs";
  for (double dpi : {dpiX, dpiY}) {
    uint32_t value = static_cast<uint32_t>((unitless ? dpi : dpi / 0.0254) + 0.5);
    for (int shift = 24; shift >= 0; shift -= 8) chunk.data.push_back(static_cast<uint8_t>(value >> shift));
  }
  chunk.data.push_back(unitless ? 0 : 1);  // metres
  return chunk;
}

// BMP and TIFF hold a profile in their headers and tags; PNG and JPEG in chunks and segments.
bool EmbedsProfile(ImageFormat format) { return format == ImageFormat::Bmp || format == ImageFormat::Tiff; }

// An ICC profile from the input's own container into the output's, or named as lost.
void CarryProfile(const std::vector<uint8_t>& profile, ImageFormat outFormat, Carried* carried) {
  // A profile that is not whole is not carried: a reader refuses it in the output.
  PngChunk iccp = IsIccProfile(profile.data(), profile.size()) ? IccProfileChunk(profile) : PngChunk{};
  if (iccp.type.empty()) {
    AddName(&carried->lost, "ICC profile");
  } else if (EmbedsProfile(outFormat)) {
    carried->profile = profile;
  } else if (outFormat == ImageFormat::Png) {
    carried->pngChunks.insert(carried->pngChunks.begin(), iccp);
  } else {
    PngChunksToJpegSegments({iccp}, &carried->jpegSegments, &carried->lost);
  }
}

// A pHYs of unit none states only the pixels' aspect: square pixels are what any file without a
// resolution means, other aspects the host writes only into a PNG.
bool IsUnevenAspect(const PngChunk& chunk) {
  if (chunk.type != "pHYs" || chunk.data.size() != 9 || chunk.data[8] != 0) return false;
  return !std::equal(chunk.data.begin(), chunk.data.begin() + 4, chunk.data.begin() + 4);
}

Carried PlanCarried(const InputImage& input, const InputFacts& facts, ImageFormat outFormat,
                    size_t pagesWritten, bool cmyk) {
  Carried carried;
  // Resolution goes through every encoder (pHYs, JFIF, the TIFF and BMP headers).
  if (input.format == ImageFormat::Png) {
    if (outFormat != ImageFormat::Png && std::any_of(facts.pngChunks.begin(), facts.pngChunks.end(), IsUnevenAspect)) {
      AddName(&carried.lost, "resolution");
    }
    if (outFormat == ImageFormat::Png) {
      carried.pngChunks = facts.pngChunks;
    } else if (outFormat == ImageFormat::Jpeg) {
      PngChunksToJpegSegments(facts.pngChunks, &carried.jpegSegments, &carried.lost);
    } else {
      for (const PngChunk& chunk : facts.pngChunks) {
        // The time of the last change is the new file's own, as a file system keeps it.
        if (chunk.type == "pHYs" || chunk.type == "tIME") continue;
        if (EmbedsProfile(outFormat) && IccProfileOfChunk(chunk, &carried.profile)) continue;
        if (outFormat == ImageFormat::Tiff && XmpPacketOfChunk(chunk, &carried.xmp)) continue;
        AddName(&carried.lost, PngChunkName(chunk.type, chunk.data));
      }
    }
    for (const std::string& type : facts.pngDropped) AddName(&carried.lost, PngChunkName(type, {}));
  } else if (outFormat == ImageFormat::Png && input.dpiX > 0 && input.dpiY > 0) {
    carried.pngChunks.push_back(ResolutionChunk(input.dpiX, input.dpiY, input.unitless));
  } else if (input.unitless && outFormat != ImageFormat::Jpeg) {
    AddName(&carried.lost, "resolution");  // BMP and TIFF are written with a unit
  }
  if (facts.isJpeg) {
    std::vector<std::vector<uint8_t>> kept;
    for (const std::vector<uint8_t>& segment : facts.jpeg.segments) {
      // A CMYK file's Adobe segment and profile describe colours the output no longer has.
      bool stale = cmyk && (IsAdobeSegment(segment) || IsIccSegment(segment));
      if (stale) {
        AddName(&carried.lost, JpegSegmentName(segment));
      } else {
        kept.push_back(segment);
      }
    }
    if (outFormat == ImageFormat::Jpeg) {
      carried.jpegSegments = kept;
      carried.jpegSegmentsFromInput = true;
    } else if (outFormat == ImageFormat::Png) {
      JpegSegmentsToPngChunks(kept, &carried.pngChunks, &carried.lost);
    } else {
      const bool profileKept = EmbedsProfile(outFormat) && IccProfileOfSegments(kept, &carried.profile);
      for (const std::vector<uint8_t>& segment : kept) {
        if (profileKept && IsIccSegment(segment)) continue;
        if (outFormat == ImageFormat::Tiff && XmpPacketOfSegment(segment, &carried.xmp)) continue;
        AddName(&carried.lost, JpegSegmentName(segment));
      }
    }
  }
  if (facts.bmpColourSpace == BmpColourSpace::EmbeddedProfile) {
    CarryProfile(facts.bmpProfile, outFormat, &carried);
  } else if (facts.bmpColourSpace != BmpColourSpace::Usual) {
    AddName(&carried.lost, facts.bmpColourSpace == BmpColourSpace::LinkedProfile ? "ICC profile" : "colour space");
  }
  // A TIFF's own tags go as they are into a TIFF (the writer takes them from its pages); into
  // another format its profile does, and its XMP where the format has a place for that.
  for (size_t page = 0; facts.tiff != nullptr && page < facts.tiff->pages.size() && page < pagesWritten; ++page) {
    const TiffPageTags& tags = facts.tiff->pages[page].tags;
    if (outFormat == ImageFormat::Tiff) {
      for (const std::string& name : tags.lost) AddName(&carried.lost, name);
      continue;
    }
    TiffPageTags rest = tags;
    const TiffTagValue* profile = page == 0 ? FindTag(tags.custom, kTiffIccProfile) : nullptr;
    const TiffTagValue* xmp = page == 0 && (outFormat == ImageFormat::Png || outFormat == ImageFormat::Jpeg)
                                  ? FindTag(tags.custom, kTiffXmp)
                                  : nullptr;
    if (profile != nullptr) CarryProfile(*profile->bytes, outFormat, &carried);
    if (xmp != nullptr && outFormat == ImageFormat::Png) carried.pngChunks.push_back(XmpChunk(*xmp->bytes));
    if (xmp != nullptr && outFormat == ImageFormat::Jpeg) {
      PngChunksToJpegSegments({XmpChunk(*xmp->bytes)}, &carried.jpegSegments, &carried.lost);
    }
    rest.custom.erase(std::remove_if(rest.custom.begin(), rest.custom.end(),
                                     [&](const TiffTagValue& v) {
                                       return (profile != nullptr && v.tag == kTiffIccProfile) ||
                                              (xmp != nullptr && v.tag == kTiffXmp);
                                     }),
                      rest.custom.end());
    for (const std::string& name : TiffMetadataNames(rest)) AddName(&carried.lost, name);
  }
  return carried;
}

void AddLoss(FrameResult* result, Loss kind, const std::wstring& detail = L"",
             const std::wstring& asked = L"") {
  result->losses.push_back(LossItem{kind, detail, asked});
}

// How a page is handed to the encoder of the output's format.
RowFormat RowsFor(const HostImage& image, const PagePlan& plan, ImageFormat format) {
  bool grey = IsGrey(image.layout) || (plan.grey && AllPixelsGrey(image));
  bool alpha = plan.alpha && HasAlpha(image.layout);
  int bytes = BytesPerSampleOf(image.layout);
  switch (format) {
    case ImageFormat::Png:
      return {grey ? (alpha ? 2 : 1) : (alpha ? 4 : 3), bytes, false, true};
    case ImageFormat::Jpeg:
      return grey ? RowFormat{1, 1, false, false} : RowFormat{3, 1, false, false};
    case ImageFormat::Tiff:
      return {grey ? (alpha ? 2 : 1) : (alpha ? 4 : 3), bytes, false, false};
    default:
      return {alpha ? 4 : 3, 1, true, false};
  }
}

// The rows handed to the encoders, told to options.progress a hundred times a file at most.
// Encoders ask for rows on the calling thread, so each FrameFile call has its own count.
struct RowCount {
  const FrameOptions* options = nullptr;
  uint64_t done = 0, all = 0, next = 0;
};
thread_local RowCount* rowCount = nullptr;

void CountRow() {
  RowCount* count = rowCount;
  if (count == nullptr || count->options->progress == nullptr) return;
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

bool Finish(OutputFile* file, Failure* failure) {
  if (FinishOutputFile(file)) return true;
  *failure = OutputFailure(file->error);
  return false;
}

// Below a mebibyte of rows the smallest file costs no time one waits for (well under 0.1 s),
// while the fast effort can make a drawn picture's file many times larger.
PngEffort EffortFor(PngCompression asked, const PngLayout& layout) {
  const uint64_t kSmallBytes = uint64_t{1} << 20;
  uint64_t bits = layout.palette.empty() ? uint64_t(layout.channels) * uint64_t(layout.bitDepth)
                                         : uint64_t(PaletteIndexBits(layout.palette.size() / 4));
  uint64_t bytes = uint64_t{layout.width} * layout.height * bits / 8;
  if (asked == PngCompression::Best || bytes <= kSmallBytes) return PngEffort::Smallest;
  return asked == PngCompression::Fast ? PngEffort::Fast : PngEffort::Standard;
}

// The most image data that keeps a PNG framed over itself within 2 % of the input's: where the
// output stores its pixels as the input did (depth and colour type), its image data may exceed
// the input's by that much. 0, no goal, for any other input.
uint64_t ImageDataGoal(const std::vector<uint8_t>& pngInput, int outDepth, int outColourType) {
  std::vector<PngChunkView> chunks;
  if (pngInput.empty() || !WalkPngChunks(pngInput.data(), pngInput.size(), &chunks)) return 0;
  const PngChunkView& header = chunks[0];
  if (header.data[8] != outDepth || header.data[9] != outColourType) return 0;
  uint64_t imageData = 0;
  for (const PngChunkView& chunk : chunks) {
    if (chunk.type == "IDAT") imageData += chunk.length;
  }
  return imageData + imageData / 50;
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

// The input's background chunk as it stands, an index into the palette kept, for the one read for
// true colour.
void KeepBackgroundIndex(const std::vector<uint8_t>& pngInput, std::vector<PngChunk>* chunks) {
  std::vector<PngChunkView> views;
  if (!WalkPngChunks(pngInput.data(), pngInput.size(), &views)) return;
  for (const PngChunkView& view : views) {
    if (view.type != "bKGD" || view.length != 1) continue;
    for (PngChunk& chunk : *chunks) {
      if (chunk.type == "bKGD") chunk.data.assign(view.data, view.data + 1);
    }
  }
}

// A PNG decoded as it is written: each row decoded when the encoder first asks for it, and the
// frame's recorded runs painted into it.
struct RowsAsDecoded {
  ImageRows* rows = nullptr;
  PngRowDecoder decoder;
  const PaintedPicture* paint = nullptr;
  SpanTarget target;
  std::vector<uint8_t> colour;  // a run's pixels
  uint32_t ready = 0;           // rows decoded and painted
  DecodeStatus status = DecodeStatus::Decoded;
};

struct DecodingStopped {};

void PaintRecordedRow(RowsAsDecoded* d, uint32_t row) {
  for (const PaintedRun& run : d->paint->rows[row]) {
    for (size_t x = 0; x <= static_cast<size_t>(run.to - run.from); ++x) std::memcpy(&d->colour[3 * x], run.bgr, 3);
    PaintSpan(&d->target, static_cast<int32_t>(row), run.from, run.to, d->colour.data());
  }
}

Failure OwnDecodeFailure(DecodeStatus status, const std::wstring& detail, const ImageLimits& limits);

void DecodeAndFillRow(void* context, uint32_t row, uint8_t* out) {
  auto* d = static_cast<RowsAsDecoded*>(context);
  for (; d->ready <= row; ++d->ready) {
    if (d->status == DecodeStatus::Decoded) d->status = DecodePngThrough(&d->decoder, d->ready);
    if (d->status == DecodeStatus::Decoded) PaintRecordedRow(d, d->ready);
  }
  // The writer stops at whatever its row source throws; the rest of a damaged file is not coded.
  if (d->status != DecodeStatus::Decoded) throw DecodingStopped{};
  FillImageRow(d->rows, row, out);
}

// A PNG input's chunks are read again for the layout the output has now (its background colour
// is written for that layout); what that drops beyond the first reading is a loss too. The input's
// bytes are given back once read.
bool WritePngFile(const std::wstring& out, const OutputPage& page, std::vector<uint8_t>& pngInput,
                  const Carried& carried, const FrameOptions& options, FrameResult* result,
                  Failure* failure, RowsAsDecoded* decoding = nullptr) {
  PngLayout layout;
  layout.width = static_cast<uint32_t>(page.image->width);
  layout.height = static_cast<uint32_t>(page.image->height);
  ImageRows rows{page.image, page.rows};
  if (KeepsPalette(pngInput, *page.image, &layout.palette)) rows.format = kRgba8;
  layout.bitDepth = rows.format.bytesPerSample * 8;
  layout.channels = rows.format.channels;
  std::vector<PngChunk> chunks = carried.pngChunks;
  std::vector<std::string> dropped;
  if (!pngInput.empty()) {
    // A palette's chunks (sBIT) speak of its entries' three colours, whatever their alpha.
    const int channels = layout.palette.empty() ? layout.channels : 3;
    ReadPngMetadataChunks(pngInput.data(), pngInput.size(), layout.bitDepth, channels, &chunks, &dropped);
  } else {
    // From another format: a chunk a PNG reader would refuse beside these pixels (a profile of
    // grey for colours) is named, not written.
    std::vector<PngChunk> valid;
    for (const PngChunk& chunk : chunks) {
      if (IsValidPngChunkFor(chunk, layout.channels)) {
        valid.push_back(chunk);
      } else {
        dropped.push_back(chunk.type);
      }
    }
    chunks.swap(valid);
  }
  {
    for (const std::string& type : dropped) {
      std::string name = PngChunkName(type, {});
      bool known = std::any_of(result->losses.begin(), result->losses.end(),
                               [&](const LossItem& l) { return l.kind == Loss::Metadata && l.detail == Widen(name); });
      if (!known) AddLoss(result, Loss::Metadata, Widen(name));
    }
  }
  if (!result->losses.empty() && !options.allowLoss) {
    *failure = {FrameStatus::WouldLose, L""};
    return false;
  }
  static const int kColourTypes[] = {0, 4, 2, 6};
  const bool indexed = !layout.palette.empty();
  if (indexed) KeepBackgroundIndex(pngInput, &chunks);
  const uint64_t goal = indexed ? ImageDataGoal(pngInput, PaletteIndexBits(layout.palette.size() / 4), 3)
                                : ImageDataGoal(pngInput, layout.bitDepth, kColourTypes[layout.channels - 1]);
  // Read for the last time, unless its rows are still to be decoded: its memory is the room the
  // image data held back against the goal takes.
  if (decoding == nullptr) std::vector<uint8_t>().swap(pngInput);
  OutputFile file;
  if (!BeginOutputFile(out, &file)) {
    *failure = OutputFailure(file.error);
    return false;
  }
  PngEffort effort = EffortFor(options.pngCompression, layout);
  PngRowSource source = &FillImageRow;
  void* sourceContext = &rows;
  if (decoding != nullptr) {
    decoding->rows = &rows;
    source = &DecodeAndFillRow;
    sourceContext = decoding;
  }
  const bool written = WritePng(layout, source, sourceContext, chunks, effort, &SinkToFile, &file,
                                options.codecThreads, goal);
  if (decoding != nullptr && decoding->status != DecodeStatus::Decoded) {
    // libpng out of memory part way is no fault of the file.
    *failure = decoding->status == DecodeStatus::TooLarge ? Failure{FrameStatus::OutOfMemory, L""}
                                                          : OwnDecodeFailure(decoding->status, L"", options.limits);
    return false;
  }
  if (!written) {
    *failure = file.error != 0 ? OutputFailure(file.error) : Failure{FrameStatus::OutOfMemory, L""};
    return false;
  }
  return Finish(&file, failure);
}

bool WriteBmpFile(const std::wstring& out, const OutputPage& page, const InputImage& input,
                  const Carried& carried, Failure* failure) {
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
  OutputFile file;
  if (!BeginOutputFile(out, &file)) {
    *failure = OutputFailure(file.error);
    return false;
  }
  ImageRows rows{page.image, page.rows};
  if (!WriteBmp(layout, &FillImageRow, &rows, &SinkToFile, &file)) {
    *failure = OutputFailure(file.error);
    return false;
  }
  return Finish(&file, failure);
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
// first with the carried profile, XMP and resolution, uncompressed.
bool WriteTiffFile(const std::wstring& out, const std::vector<OutputPage>& pages, const InputImage& input,
                   Carried* carried, const FrameOptions& options, Failure* failure) {
  std::vector<TiffOutputPage> plans;
  for (size_t i = 0; i < pages.size(); ++i) {
    const TiffPagePlan* from = input.tiff != nullptr && i < input.tiff->pages.size() ? &input.tiff->pages[i] : nullptr;
    TiffOutputPage page = PlanTiffOutputPage(*pages[i].image, pages[i].rows.channels, from);
    if (from == nullptr) {
      SetTiffResolutionDpi(input.dpiX, input.dpiY, &page.tags);
      if (i == 0 && !carried->profile.empty()) {
        page.tags.custom.push_back(TiffBytesTag(kTiffIccProfile, carried->profile, &carried->tiffValues));
      }
      if (i == 0 && !carried->xmp.empty()) {
        page.tags.custom.push_back(TiffBytesTag(kTiffXmp, carried->xmp, &carried->tiffValues));
      }
    }
    plans.push_back(std::move(page));
  }
  OutputFile file;
  if (!BeginOutputFile(out, &file)) {
    *failure = OutputFailure(file.error);
    return false;
  }
  TiffRows rows{&pages};
  std::string error;
  if (!WriteTiffPages(plans, &FillTiffRow, &rows, TiffSink{&file, &TiffWriteAt, &TiffReadAt}, &error,
                      options.codecThreads)) {
    *failure = !error.empty() ? Failure{FrameStatus::WriteFailed, Widen(error)}
               : file.error != 0 ? OutputFailure(file.error)
                                 : Failure{FrameStatus::WriteFailed, SystemReason(ERROR_WRITE_FAULT)};
    return false;
  }
  return Finish(&file, failure);
}

std::wstring SubsamplingName(ChromaSubsampling s) {
  switch (s) {
    case ChromaSubsampling::None444: return L"4:4:4";
    case ChromaSubsampling::Half422: return L"4:2:2";
    case ChromaSubsampling::Quarter420: return L"4:2:0";
    case ChromaSubsampling::Half440: return L"4:4:0";
    case ChromaSubsampling::Quarter411: return L"4:1:1";
    default: return L"";
  }
}

// What the JPEG is asked to keep: --quality, else a JPEG input's own quality, else 92; a colour
// JPEG input's subsampling, else 4:2:0 below quality 90 and 4:4:4 from 90 (as ImageMagick does).
// A JPEG input of as many components gives its own sampling factors, and with no other quality
// asked for its own tables, so that its quality is the same and not merely estimated alike.
JpegEncoding JpegEncodingFor(const OutputPage& page, const InputImage& input, const InputFacts& facts,
                             const Carried& carried, const FrameOptions& options, ChromaSubsampling* asked) {
  JpegEncoding e;
  e.width = static_cast<uint32_t>(page.image->width);
  e.height = static_cast<uint32_t>(page.image->height);
  e.components = page.rows.channels >= 3 ? 3 : 1;
  e.blueFirst = e.components == 3 && page.image->layout == SampleLayout::Bgr8;
  const bool qualityAsked = options.quality >= 1 && options.quality <= 100;
  e.quality = qualityAsked                             ? options.quality
              : facts.isJpeg && facts.jpeg.quality > 0 ? facts.jpeg.quality
                                                       : 92;
  ChromaSubsampling byQuality = e.quality < 90 ? ChromaSubsampling::Quarter420 : ChromaSubsampling::None444;
  *asked = facts.isJpeg && facts.jpeg.components == 3 && e.components == 3 ? facts.jpeg.subsampling : byQuality;
  // Patterns of no name are written as the quality's: the measurement names the change.
  e.subsampling = *asked == ChromaSubsampling::Other ? byQuality : *asked;
  if (facts.isJpeg && facts.jpeg.components == e.components) {
    e.samplingOf = &facts.jpeg;
    if (!qualityAsked || options.quality == facts.jpeg.quality) e.tablesOf = &facts.jpeg;
  }
  e.progressive = facts.isJpeg && facts.jpeg.progressive;
  // A JPEG input's own segments hold its JFIF segment, or it had none.
  e.jfif = !carried.jpegSegmentsFromInput;
  e.segments = carried.jpegSegments;
  // JFIF holds whole numbers: dots an inch, or an aspect ratio.
  auto whole = [](double v) { return static_cast<uint16_t>(v > 0 ? std::min(std::floor(v + 0.5), 65535.0) : 0); };
  if (whole(input.dpiX) != 0 && whole(input.dpiY) != 0) {
    e.densityUnit = input.unitless ? 0 : 1;
    e.densityX = whole(input.dpiX);
    e.densityY = whole(input.dpiY);
  }
  return e;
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

bool WriteMeasuredJpeg(const std::wstring& out, const std::vector<uint8_t>& encoded, int quality, int components,
                       ChromaSubsampling askedSubsampling, const FrameOptions& options, FrameResult* result,
                       Failure* failure);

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
  if (WriteJpeg(encoding, &JpegRow, &rows, &encoded) != JpegStatus::Ok) {
    // The sizes fit and the segments are whole ones: memory ran out.
    *failure = {FrameStatus::OutOfMemory, L""};
    return false;
  }
  return WriteMeasuredJpeg(out, encoded, encoding.quality, encoding.components, askedSubsampling, options, result, failure);
}

// Writes an encoded JPEG once it is measured: a quality or subsampling other than the one asked
// for is named as a loss, so that no change goes unnamed.
bool WriteMeasuredJpeg(const std::wstring& out, const std::vector<uint8_t>& encoded, int quality, int components,
                       ChromaSubsampling askedSubsampling, const FrameOptions& options, FrameResult* result,
                       Failure* failure) {
  JpegInfo written;
  if (ReadJpegInfo(encoded.data(), encoded.size(), &written) != JpegStatus::Ok) {
    *failure = {FrameStatus::WriteFailed, L"", IDS_DETAIL_JPEG_UNREADABLE};
    return false;
  }
  if (written.quality != 0 && std::abs(written.quality - quality) > 1) {
    AddLoss(result, Loss::Quality, std::to_wstring(written.quality), std::to_wstring(quality));
  }
  if (components == 3 && written.subsampling != askedSubsampling) {
    AddLoss(result, Loss::Subsampling, SubsamplingName(written.subsampling), SubsamplingName(askedSubsampling));
  }
  if (!result->losses.empty() && !options.allowLoss) {
    *failure = {FrameStatus::WouldLose, L""};
    return false;
  }
  OutputFile file;
  if (!BeginOutputFile(out, &file) || !WriteOutputBytes(&file, encoded.data(), encoded.size())) {
    *failure = OutputFailure(file.error);
    return false;
  }
  return Finish(&file, failure);
}

// How libjpeg-turbo's reading of a JPEG ended, as the frame's status.
Failure JpegFailure(JpegStatus status, const std::string& detail, const ImageLimits& limits) {
  switch (status) {
    case JpegStatus::Unsupported: return {FrameStatus::Unsupported, Widen(detail)};
    case JpegStatus::TooLarge: return {FrameStatus::TooLarge, L""};
    case JpegStatus::BeyondFile: return {FrameStatus::BeyondFile, L""};
    case JpegStatus::BeyondLimit: return {FrameStatus::BeyondLimit, std::to_wstring(limits.maxPixelBytes >> 20)};
    case JpegStatus::OutOfMemory: return {FrameStatus::OutOfMemory, L""};
    default: return {FrameStatus::DamagedImage, L""};
  }
}

// libtiff's reason for not reading a TIFF: damage only where the data is damaged.
Failure TiffDecodeFailure(const TiffFailure& tiff, const FrameOptions& options) {
  switch (tiff.status) {
    case TiffStatus::Unsupported:
      if (!tiff.feature.empty()) return {FrameStatus::UnsupportedFeature, Widen(tiff.feature)};
      return {FrameStatus::Unsupported, Widen(tiff.detail)};
    case TiffStatus::BeyondFile: return {FrameStatus::BeyondFile, L""};
    case TiffStatus::BeyondLimit: return {FrameStatus::BeyondLimit, std::to_wstring(options.limits.maxPixelBytes >> 20)};
    case TiffStatus::TooLarge: return {FrameStatus::TooLarge, L""};
    default: return {FrameStatus::DamagedImage, Widen(tiff.detail)};
  }
}

// A decoder's failure: the frame status it stands for.
Failure DecodeFailure(HRESULT hr, const InputImage& input, const FrameOptions& options) {
  if (hr == kTiffFailed) return TiffDecodeFailure(input.tiffFailure, options);
  if (hr == E_OUTOFMEMORY) return {FrameStatus::OutOfMemory, L""};
  if (hr == E_INVALIDARG) return {FrameStatus::TooLarge, L""};
  return {FrameStatus::DamagedImage, HexCode(hr)};
}

// What one of the host's own readers said, as the frame status; detail names an unsupported
// form, and the limit passed.
Failure OwnDecodeFailure(DecodeStatus status, const std::wstring& detail, const ImageLimits& limits) {
  switch (status) {
    case DecodeStatus::Unsupported: return {FrameStatus::Unsupported, detail};
    case DecodeStatus::BeyondFile: return {FrameStatus::BeyondFile, L""};
    case DecodeStatus::BeyondLimit: return {FrameStatus::BeyondLimit, std::to_wstring(limits.maxPixelBytes >> 20)};
    case DecodeStatus::TooLarge: return {FrameStatus::TooLarge, L""};
    default: return {FrameStatus::DamagedImage, L""};
  }
}

// Whether the output's viewers show page `page` turned a quarter, by the orientation the output
// carries: where it cannot carry the input's (a loss), viewers show the stored grid.
// Into a TIFF only a TIFF's own orientation is carried.
bool ViewedTransposed(const Carried& carried, const InputImage& input, ImageFormat outFormat, size_t page) {
  switch (outFormat) {
    case ImageFormat::Png: return SwapsAxes(OrientationOfPngChunks(carried.pngChunks));
    case ImageFormat::Jpeg: return SwapsAxes(OrientationOfJpegSegments(carried.jpegSegments));
    case ImageFormat::Tiff:
      return input.tiff != nullptr && page < input.tiff->pages.size() &&
             SwapsAxes(input.tiff->pages[page].tags.orientation);
    default: return false;
  }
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
  JpegStatus status = FrameJpegCoefficients(bytes.data(), bytes.size(), options.limits, paint, carried.jpegSegments,
                                            options.codecThreads, &encoded, &framing);
  if (status == JpegStatus::Unsupported) return true;
  *done = true;
  if (status != JpegStatus::Ok) {
    *failure = JpegFailure(status, "", options.limits);
    return false;
  }
  result->frameOutside = paint.painted == 0;
  result->repairedData = framing.warnings > 0;
  const int quality = facts.jpeg.quality > 0 ? facts.jpeg.quality : 92;
  return WriteMeasuredJpeg(out, encoded, quality, facts.jpeg.components, facts.jpeg.subsampling, options, result, failure);
}

// Whether JPEG to JPEG keeps the input's coefficients: its own tables kept, no colours converted.
bool KeepsJpegCoefficients(const InputFacts& facts, const FrameOptions& options) {
  return facts.isJpeg && !facts.jpeg.cmyk && (facts.jpeg.components == 1 || facts.jpeg.components == 3) &&
         (options.quality == 0 || options.quality == facts.jpeg.quality);
}

// PNG to PNG with the frame recorded first, so that rows are encoded while the rest are decoded.
// *done is false where the frame must be painted into a decoded picture: a palette that may be
// kept (its colours counted first), a picture told grey by its pixels (a grey palette, grey with
// transparency), and a grey picture that a coloured frame turns into colour.
bool FramePngWhileDecoding(const FilterRun& filter, const std::wstring& out, std::vector<uint8_t>& bytes,
                           const InputImage& input, const Carried& carried, const FrameOptions& options,
                           FrameResult* result, Failure* failure, bool* done) {
  *done = false;
  const PagePlan& plan = input.pages[0];
  std::vector<uint8_t> palette;
  if (input.pages.size() != 1 || ReadPngPalette(bytes.data(), bytes.size(), &palette) ||
      (plan.grey && !IsGrey(plan.layout))) {
    return true;
  }
  // The header's claim is judged first, before the plug-in is handed a picture of that size.
  HostImage image;
  RowsAsDecoded decoding;
  DecodeStatus started = StartDecodingPng(bytes.data(), bytes.size(), options.limits, &image, &decoding.decoder);
  if (started != DecodeStatus::Decoded) {
    *done = true;
    *failure = OwnDecodeFailure(started, L"", options.limits);
    return false;
  }
  const bool transposed = !options.ignoreOrientation && ViewedTransposed(carried, input, ImageFormat::Png, 0);
  PaintedPicture paint;
  if (!RecordFrame(filter, image.width, image.height, transposed, &paint, failure)) return false;
  if (IsGrey(image.layout) && !paint.grey) return true;
  *done = true;
  decoding.paint = &paint;
  decoding.target.image = &image;
  decoding.colour.resize(static_cast<size_t>(image.width) * 3);
  result->frameOutside = paint.painted == 0;
  if (rowCount != nullptr) rowCount->all += static_cast<uint64_t>(image.height);
  const OutputPage page{&image, RowsFor(image, plan, ImageFormat::Png)};
  return WritePngFile(out, page, bytes, carried, options, result, failure, &decoding);
}

bool FrameInto(const FilterRun& filter, const std::wstring& in, const std::wstring& out,
               const FrameOptions& options, FrameResult* result, Failure* failure) {
  ImageFormat outFormat = FormatOfPath(out);
  if (outFormat == ImageFormat::Unknown) {
    *failure = {FrameStatus::UnknownOutputFormat, L""};
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadInputFile(in, &bytes, failure)) return false;
  std::wstring folder = FolderOf(out);
  DWORD folderAttributes = GetFileAttributesW(folder.c_str());
  if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *failure = {FrameStatus::OutputFolderMissing, L""};
    return false;
  }
  RemoveLeftoversIn(folder);

  // PNG and JPEG are read by the host's own code: no imaging component for them, whose start-up
  // under Wine costs as long as framing a small file.
  InputImage input;
  HRESULT hr = OpenInputImage(bytes, options.limits, &input);
  if (input.ownStatus != DecodeStatus::Decoded) {
    *failure = OwnDecodeFailure(input.ownStatus, Widen(input.ownDetail), options.limits);
    return false;
  }
  if (FAILED(hr)) {
    *failure = hr == kUnknownFormat ? Failure{FrameStatus::UnknownFormat, L""} : DecodeFailure(hr, input, options);
    return false;
  }
  if (input.jpegStatus != JpegStatus::Ok) {
    *failure = JpegFailure(input.jpegStatus, input.jpegDetail, options.limits);
    return false;
  }
  // A batch's files share the processors: each page's decoding keeps to the file's share.
  if (input.tiff != nullptr) input.tiff->threads = options.codecThreads;
  const PagePlan& first = input.pages[0];
  result->width = static_cast<int32_t>(std::min<UINT>(first.width, 0x7FFFFFFF));
  result->height = static_cast<int32_t>(std::min<UINT>(first.height, 0x7FFFFFFF));
  result->pages = static_cast<uint32_t>(input.pages.size());

  InputFacts facts;
  ReadFacts(bytes, input.format, &facts);
  facts.tiff = input.tiff.get();
  size_t written = outFormat == ImageFormat::Tiff ? input.pages.size() : 1;
  bool cmyk = false, alpha = false, deep = false, deeper = false;
  for (size_t i = 0; i < written; ++i) {
    const PagePlan& page = input.pages[i];
    cmyk = cmyk || page.cmyk;
    alpha = alpha || page.alpha;
    deep = deep || BytesPerSampleOf(page.layout) == 2;
    deeper = deeper || page.deeper;
  }
  bool flat = outFormat == ImageFormat::Jpeg || outFormat == ImageFormat::Bmp;
  if (written < input.pages.size()) AddLoss(result, Loss::Pages, std::to_wstring(input.pages.size() - written));
  // A chain cut short: the pages before the cut are all there is to write.
  if (input.tiff != nullptr && !input.tiff->missing.empty()) AddLoss(result, Loss::Pages, Widen(input.tiff->missing));
  if (input.tiff != nullptr) {
    for (size_t i = 0; i < written; ++i) {
      if (input.tiff->pages[i].otherColours) AddLoss(result, Loss::Metadata, L"colour space");
    }
  }
  if (cmyk) AddLoss(result, Loss::CmykColour);
  if (alpha && outFormat == ImageFormat::Jpeg) AddLoss(result, Loss::Alpha);
  if ((deep && flat) || deeper) AddLoss(result, Loss::Depth);
  if (!StatesResolution(input.format, facts)) input.dpiX = input.dpiY = 0;
  const bool unitOnly = outFormat == ImageFormat::Bmp || outFormat == ImageFormat::Tiff;
  Carried carried = PlanCarried(input, facts, outFormat, written, cmyk);
  if (input.unitless && unitOnly) input.dpiX = input.dpiY = 0;  // named as lost, not written as inches
  for (const std::string& name : carried.lost) AddLoss(result, Loss::Metadata, Widen(name));
  if (!result->losses.empty() && !options.allowLoss) {
    *failure = {FrameStatus::WouldLose, L""};
    return false;
  }

  if (outFormat == ImageFormat::Jpeg && input.jpegBytes != nullptr && KeepsJpegCoefficients(facts, options)) {
    bool done = false;
    const bool transposed = !options.ignoreOrientation && ViewedTransposed(carried, input, outFormat, 0);
    bool framed = FrameJpegCoefficientsInto(filter, out, bytes, facts, carried, options, transposed, result, failure, &done);
    if (done || !framed) return framed;
  }
  if (input.format == ImageFormat::Png && outFormat == ImageFormat::Png) {
    bool done = false;
    bool framed = FramePngWhileDecoding(filter, out, bytes, input, carried, options, result, failure, &done);
    if (done || !framed) return framed;
  }
  std::vector<HostImage> pages(written);
  for (size_t i = 0; i < written && input.jpegBytes != nullptr; ++i) {
    std::string detail;
    long warnings = 0;
    JpegStatus status = DecodeJpeg(bytes.data(), bytes.size(), options.limits, &pages[i], &detail, &warnings);
    result->repairedData = result->repairedData || warnings > 0;
    if (status != JpegStatus::Ok) {
      *failure = JpegFailure(status, detail, options.limits);
      return false;
    }
  }
  for (size_t i = 0; i < written && input.jpegBytes == nullptr; ++i) {
    DecodeStatus own = DecodeStatus::Decoded;
    hr = DecodePage(&input, static_cast<UINT>(i), options.limits, &pages[i], &own);
    if (own != DecodeStatus::Decoded) {
      *failure = OwnDecodeFailure(own, L"", options.limits);
      return false;
    }
    if (FAILED(hr)) {
      *failure = DecodeFailure(hr, input, options);
      return false;
    }
  }
  bool pngToPng = input.format == ImageFormat::Png && outFormat == ImageFormat::Png;
  if (!pngToPng) std::vector<uint8_t>().swap(bytes);

  int64_t painted = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    bool transposed = !options.ignoreOrientation && ViewedTransposed(carried, input, outFormat, i);
    if (!FramePage(filter, &pages[i], transposed, &painted, failure)) return false;
  }
  result->frameOutside = painted == 0;

  std::vector<OutputPage> outputs;
  for (size_t i = 0; i < written; ++i) {
    outputs.push_back(OutputPage{&pages[i], RowsFor(pages[i], input.pages[i], outFormat)});
    if (rowCount != nullptr) rowCount->all += static_cast<uint64_t>(pages[i].height);
  }
  switch (outFormat) {
    case ImageFormat::Png: return WritePngFile(out, outputs[0], bytes, carried, options, result, failure);
    case ImageFormat::Jpeg:
      return WriteJpegFile(out, outputs[0], input, facts, carried, options, result, failure);
    case ImageFormat::Bmp: return WriteBmpFile(out, outputs[0], input, carried, failure);
    default: return WriteTiffFile(out, outputs, input, &carried, options, failure);
  }
}

}  // namespace

namespace {

// Three quarters of the machine's memory for one page's pixels, unless the user set a limit.
FrameOptions WithDefaultLimits(FrameOptions options) {
  if (options.limits.maxPixelBytes != 0) return options;
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (GlobalMemoryStatusEx(&memory)) options.limits.maxPixelBytes = memory.ullTotalPhys / 4 * 3;
  return options;
}

}  // namespace

FrameResult FrameFile(const FilterRun& filter, const std::wstring& in, const std::wstring& out,
                      const FrameOptions& asked) {
  const FrameOptions options = WithDefaultLimits(asked);
  FrameResult result;
  Failure failure{FrameStatus::Framed, L""};
  bool framed = false;
  RowCount count;
  count.options = &options;
  rowCount = &count;
  try {
    framed = FrameInto(filter, in, out, options, &result, &failure);
  } catch (const std::bad_alloc&) {
    failure = {FrameStatus::OutOfMemory, L""};
  }
  rowCount = nullptr;
  if (!framed) {
    result.status = failure.status;
    result.detail = failure.detail;
    result.detailMessage = failure.detailMessage;
    if (failure.status != FrameStatus::WouldLose) result.losses.clear();
  }
  return result;
}
