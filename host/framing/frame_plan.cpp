// What one file's framing carries and loses, from what its input holds and the output's format.
#include "host/framing/frame_plan.h"

#include <algorithm>
#include <new>

#include "host/formats/icc_profile.h"
#include "host/formats/image_signature.h"
#include "host/formats/jpeg/jpeg_trailer.h"
#include "host/formats/jpeg_markers.h"
#include "host/formats/jpeg/jpeg_resolution.h"
#include "host/formats/tiff/tiff_reader.h"
#include "host/framing/decode_failure.h"
#include "host/framing/metadata_carry.h"
#include "host/framing/metadata_names.h"
#include "host/framing/orientation.h"
#include "host/metadata/exif.h"

namespace {

// Whether the input states its resolution at all: a decoder reports a default (96 or 72 dpi)
// when it does not, which no output should take as the picture's own.
bool StatesResolution(ImageFormat format, const InputFacts& facts) {
  switch (format) {
    case ImageFormat::Png:
      for (const PngChunkView c : facts.pngChunks) {
        if (c.type == "pHYs") return true;
      }
      return false;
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
  return segment.size() >= 9 && segment[1] == kJpegApp14 && std::equal(segment.begin() + 4, segment.begin() + 9, "Adobe");
}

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
    carried->pngChunks.insert_front(iccp);
  } else {
    PngChunksToJpegSegments({iccp}, &carried->jpegSegments, &carried->lost);
  }
}

// A pHYs of unit none states only the pixels' aspect: square pixels are what any file without a
// resolution means, other aspects the host writes only into a PNG.
bool IsUnevenAspect(const PngChunkView& chunk) {
  if (chunk.type != "pHYs" || chunk.length != 9 || chunk.data[8] != 0) return false;
  return !std::equal(chunk.data, chunk.data + 4, chunk.data + 4);
}

// An EXIF structure (a PNG's eXIf, a JPEG's APP1 after its signature) as a TIFF page's texts,
// orientation and EXIF directories; false, for the caller to name it, where it does not parse.
// Only the first EXIF is read, as viewers read it.
bool CarryExifIntoTiff(const uint8_t* tiff, size_t size, Carried* carried) {
  if (carried->tiffTags.exif.ifd0.present) return true;
  Exif exif;
  std::vector<std::string> lost;
  if (!ParseExif(tiff, size, &exif, &lost)) return false;
  SetTiffTagsFromExif(exif, &carried->tiffValues, &carried->tiffTags, &lost);
  carried->tiffTags.exif.ifd0.present = true;  // marks the EXIF read
  for (const std::string& name : lost) AddName(&carried->lost, name);
  return true;
}

const size_t kExifSegmentHead = 4 + 6;  // marker, length, "Exif\0\0"
bool IsExifSegment(const std::vector<uint8_t>& segment) {
  return segment.size() >= kExifSegmentHead && segment[1] == kJpegApp1 &&
         std::equal(segment.begin() + 4, segment.begin() + 10, "Exif\0\0");
}

// A PNG's chunks: as they are into a PNG; into another format its profile, its XMP into a TIFF,
// its resolution through the encoder, and the time of the last change as the new file's own.
void CarryPngChunks(const InputFacts& facts, ImageFormat outFormat, Carried* carried) {
  if (outFormat != ImageFormat::Png) {
    bool uneven = false;
    for (const PngChunkView chunk : facts.pngChunks) uneven = uneven || IsUnevenAspect(chunk);
    if (uneven) AddName(&carried->lost, "resolution");
  }
  if (outFormat == ImageFormat::Png) {
    carried->pngChunks = facts.pngChunks;
  } else if (outFormat == ImageFormat::Jpeg) {
    PngChunksToJpegSegments(facts.pngChunks, &carried->jpegSegments, &carried->lost);
  } else {
    for (const PngChunkView chunk : facts.pngChunks) {
      if (chunk.type == "pHYs" || chunk.type == "tIME") continue;
      if (EmbedsProfile(outFormat) && IccProfileOfChunk(chunk, &carried->profile)) continue;
      if (outFormat == ImageFormat::Tiff && XmpPacketOfChunk(chunk, &carried->xmp)) continue;
      if (outFormat == ImageFormat::Tiff && chunk.type == "eXIf" &&
          CarryExifIntoTiff(chunk.data, chunk.length, carried)) {
        continue;
      }
      AddName(&carried->lost, PngChunkName(chunk));
    }
  }
  for (const std::string& type : facts.pngDropped) AddName(&carried->lost, PngChunkName(type, {}));
}

// Another format's resolution goes through every encoder (JFIF, the TIFF and BMP headers), into a
// PNG as a pHYs chunk; an aspect of no unit only into PNG and JPEG.
void CarryResolution(const InputImage& input, ImageFormat outFormat, Carried* carried) {
  if (outFormat == ImageFormat::Png && input.dpiX > 0 && input.dpiY > 0) {
    carried->pngChunks.push_back(ResolutionChunk(input.dpiX, input.dpiY, input.unitless));
  } else if (input.unitless && outFormat != ImageFormat::Jpeg) {
    AddName(&carried->lost, "resolution");  // BMP and TIFF are written with a unit
  }
}

// A JPEG's data after its first picture goes after the new one's end where it can be placed
// there; otherwise it is named, and an MPF index pointing into it would point at nothing.
bool CarryJpegTrailer(const InputFacts& facts, ImageFormat outFormat, Carried* carried) {
  if (facts.jpegTrailer.bytes.empty()) return true;
  if (outFormat == ImageFormat::Jpeg && facts.jpegTrailer.placeable) {
    carried->jpegTrailer = &facts.jpegTrailer;
    return true;
  }
  AddName(&carried->lost, "data after the image");
  return false;
}

// A JPEG's segments; a CMYK file's Adobe segment and profile describe colours the output no
// longer has, an MPF index pictures that no longer follow.
void CarryJpegSegments(const InputFacts& facts, ImageFormat outFormat, bool cmyk, bool trailerCarried,
                       Carried* carried) {
  std::vector<std::vector<uint8_t>> kept;
  for (const std::vector<uint8_t>& segment : facts.jpeg.segments) {
    if ((cmyk && (IsAdobeSegment(segment) || IsIccSegment(segment))) || (!trailerCarried && IsMpfSegment(segment))) {
      AddName(&carried->lost, JpegSegmentName(segment));
    } else {
      kept.push_back(segment);
    }
  }
  if (outFormat == ImageFormat::Jpeg) {
    carried->jpegSegments = std::move(kept);
    carried->jpegSegmentsFromInput = true;
  } else if (outFormat == ImageFormat::Png) {
    JpegSegmentsToPngChunks(kept, &carried->pngChunks, &carried->lost);
  } else {
    const bool profileKept = EmbedsProfile(outFormat) && IccProfileOfSegments(kept, &carried->profile);
    for (const std::vector<uint8_t>& segment : kept) {
      if (profileKept && IsIccSegment(segment)) continue;
      if (outFormat == ImageFormat::Tiff && XmpPacketOfSegment(segment, &carried->xmp)) continue;
      if (outFormat == ImageFormat::Tiff && IsExifSegment(segment) &&
          CarryExifIntoTiff(segment.data() + kExifSegmentHead, segment.size() - kExifSegmentHead, carried)) {
        continue;
      }
      AddName(&carried->lost, JpegSegmentName(segment));
    }
  }
}

void CarryBmpColourSpace(const InputFacts& facts, ImageFormat outFormat, Carried* carried) {
  if (facts.bmpColourSpace == BmpColourSpace::EmbeddedProfile) {
    CarryProfile(facts.bmpProfile, outFormat, carried);
  } else if (facts.bmpColourSpace != BmpColourSpace::Usual) {
    AddName(&carried->lost, facts.bmpColourSpace == BmpColourSpace::LinkedProfile ? "ICC profile" : "colour space");
  }
}

// A TIFF page's tags into another format: the first page's profile, and its XMP where the format
// has a place for that; the rest named.
void CarryTiffTagsElsewhere(const TiffPageTags& tags, bool first, ImageFormat outFormat, Carried* carried) {
  TiffPageTags rest = tags;
  const TiffTagValue* profile = first ? FindTag(tags.custom, kTiffIccProfile) : nullptr;
  const TiffTagValue* xmp = first && (outFormat == ImageFormat::Png || outFormat == ImageFormat::Jpeg)
                                ? FindTag(tags.custom, kTiffXmp)
                                : nullptr;
  if (profile != nullptr) CarryProfile(*profile->bytes, outFormat, carried);
  if (xmp != nullptr && outFormat == ImageFormat::Png) carried->pngChunks.push_back(XmpChunk(*xmp->bytes));
  if (xmp != nullptr && outFormat == ImageFormat::Jpeg) {
    PngChunksToJpegSegments({XmpChunk(*xmp->bytes)}, &carried->jpegSegments, &carried->lost);
  }
  // The texts, orientation and EXIF directories as EXIF, in each container's own place for it.
  const bool exif = first && (outFormat == ImageFormat::Png || outFormat == ImageFormat::Jpeg);
  if (exif) {
    const Exif model = ExifOfTiffTags(tags);
    if (!model.ifd0.entries.empty() || model.exif.present || model.gps.present) {
      PngChunk chunk;
      chunk.type = "eXIf";
      chunk.data = WriteExif(model, &carried->lost);
      if (outFormat == ImageFormat::Png) carried->pngChunks.push_back(chunk);
      if (outFormat == ImageFormat::Jpeg) PngChunksToJpegSegments({chunk}, &carried->jpegSegments, &carried->lost);
    }
    rest.orientation = 0;
    rest.exif = Exif{};
  }
  rest.custom.erase(std::remove_if(rest.custom.begin(), rest.custom.end(),
                                   [&](const TiffTagValue& v) {
                                     return (profile != nullptr && v.tag == kTiffIccProfile) ||
                                            (xmp != nullptr && v.tag == kTiffXmp) ||
                                            (exif && v.type == kExifAscii && IsTiffTextTag(v.tag));
                                   }),
                    rest.custom.end());
  for (const std::string& name : TiffMetadataNames(rest)) AddName(&carried->lost, name);
}

// A TIFF's own tags go as they are into a TIFF (the writer takes them from its pages).
void CarryTiffTags(const InputFacts& facts, ImageFormat outFormat, size_t pagesWritten, Carried* carried) {
  for (size_t page = 0; facts.tiff != nullptr && page < facts.tiff->pages.size() && page < pagesWritten; ++page) {
    const TiffPageTags& tags = facts.tiff->pages[page].tags;
    if (outFormat == ImageFormat::Tiff) {
      for (const std::string& name : tags.lost) AddName(&carried->lost, name);
    } else {
      CarryTiffTagsElsewhere(tags, page == 0, outFormat, carried);
    }
  }
}

Carried PlanCarried(const InputImage& input, const InputFacts& facts, ImageFormat outFormat, size_t pagesWritten,
                    bool cmyk) {
  Carried carried;
  if (input.format == ImageFormat::Png) {
    CarryPngChunks(facts, outFormat, &carried);
  } else {
    CarryResolution(input, outFormat, &carried);
  }
  const bool trailerCarried = CarryJpegTrailer(facts, outFormat, &carried);
  if (facts.isJpeg) CarryJpegSegments(facts, outFormat, cmyk, trailerCarried, &carried);
  CarryBmpColourSpace(facts, outFormat, &carried);
  CarryTiffTags(facts, outFormat, pagesWritten, &carried);
  return carried;
}

// Into a TIFF, a maker note that can only stay at its own place keeps it where the written file
// leaves that place free: the first page's directories start right after the header; a later
// page's where the pages before it end, which is known only once they are coded. Any other is
// named, and left out of what the writer is given.
void PlaceMakerNotes(TiffInput* tiff, size_t pagesWritten, Carried* carried) {
  const uint64_t headerEnd = tiff != nullptr && tiff->bigTiff ? 16 : 8;
  const auto place = [&](Exif* exif, size_t page) {
    if (MakerNotePlaceable(*exif, page == 0 ? headerEnd : kMakerNotePlaceUnknown)) return;
    AddName(&carried->lost, "maker note");
    DropMakerNote(exif);
  };
  if (tiff == nullptr) place(&carried->tiffTags.exif, 0);
  for (size_t page = 0; tiff != nullptr && page < tiff->pages.size() && page < pagesWritten; ++page) {
    place(&tiff->pages[page].tags.exif, page);
  }
}

}  // namespace

bool IsTiffOverview(const InputImage& input, size_t i) {
  return input.tiff != nullptr && i < input.tiff->pages.size() && (input.tiff->pages[i].tags.subfileType & 1) != 0;
}

bool OverviewMadeAgain(const InputImage& input, size_t i) {
  size_t full = i;
  while (full > 0 && IsTiffOverview(input, full)) --full;
  if (IsTiffOverview(input, full) || i >= input.pages.size()) return false;
  const PagePlan& page = input.pages[i];
  const PagePlan& from = input.pages[full];
  return page.layout == from.layout && page.width > 0 && page.height > 0 && page.width <= from.width &&
         page.height <= from.height;
}

namespace {

// What the written pages' pixels lose in the output's format; true when any page is CMYK.
bool PlanPixelLosses(const InputImage& input, ImageFormat outFormat, size_t written, std::vector<LossItem>* losses) {
  bool cmyk = false, alpha = false, deep = false, deeper = false;
  for (size_t i = 0; i < written; ++i) {
    const PagePlan& page = input.pages[i];
    cmyk = cmyk || page.cmyk;
    alpha = alpha || page.alpha;
    deep = deep || BytesPerSampleOf(page.layout) == 2;
    deeper = deeper || page.deeper;
  }
  const bool flat = outFormat == ImageFormat::Jpeg || outFormat == ImageFormat::Bmp;
  if (written < input.pages.size()) AddLoss(losses, Loss::Pages, std::to_wstring(input.pages.size() - written));
  // A chain cut short: the pages before the cut are all there is to write.
  if (input.tiff != nullptr && !input.tiff->missing.empty()) AddLoss(losses, Loss::Pages, Widen(input.tiff->missing));
  for (size_t i = 0; input.tiff != nullptr && i < written; ++i) {
    if (input.tiff->pages[i].otherColours) AddLoss(losses, Loss::Metadata, L"colour space");
    if (outFormat == ImageFormat::Tiff && IsTiffOverview(input, i) && !OverviewMadeAgain(input, i)) {
      AddLoss(losses, Loss::Metadata, L"overview");
    }
  }
  if (cmyk) AddLoss(losses, Loss::CmykColour);
  if (alpha && outFormat == ImageFormat::Jpeg) AddLoss(losses, Loss::Alpha);
  if ((deep && flat) || deeper) AddLoss(losses, Loss::Depth);
  return cmyk;
}

}  // namespace

namespace {

// A PNG's chunks whose CRC is wrong, and anything after its end chunk.
void ReadUnreadPng(const std::vector<uint8_t>& bytes, std::vector<std::string>* unread) {
  std::vector<std::string> damaged;
  WalkPngChunks(bytes.data(), bytes.size(), [](const PngChunkView&) {}, &damaged);
  for (const std::string& type : damaged) AddName(unread, "damaged " + type + " chunk");
  const size_t end = PngImageEnd(bytes.data(), bytes.size());
  if (HoldsData(bytes.data() + end, bytes.size() - end)) AddName(unread, "data after the image");
}

// A JPEG's segments after its first scan, and what follows its first image's end: the trailer
// for the plan where it holds data.
void ReadJpegEnd(const std::vector<uint8_t>& bytes, InputFacts* facts) {
  for (const std::vector<uint8_t>& segment : facts->jpeg.lateSegments) AddName(&facts->unread, JpegSegmentName(segment));
  std::vector<std::vector<uint8_t>>().swap(facts->jpeg.lateSegments);  // named: no longer needed
  const size_t end = facts->jpeg.imageEnd;
  if (!HoldsData(bytes.data() + end, bytes.size() - end)) return;
  facts->jpegTrailer = ReadJpegTrailer(bytes.data(), bytes.size(), end, facts->jpeg.segments);
}

}  // namespace

void ReadFacts(const std::vector<uint8_t>& bytes, InputImage* in, InputFacts* facts) {
  const InputImage& input = *in;
  // Memory run out in reading the metadata again would carry none of it and name none of it: it
  // fails the file instead. (A PNG was planned from these bytes by a stricter walk, so a reading
  // that fails now has run out of memory.)
  if (input.format == ImageFormat::Png) {
    if (!ReadPngMetadataChunks(bytes.data(), bytes.size(), &facts->pngChunks, &facts->pngDropped)) throw std::bad_alloc();
    ReadUnreadPng(bytes, &facts->unread);
  } else if (input.format == ImageFormat::Jpeg) {
    facts->jpeg = std::move(in->jpeg);
    facts->isJpeg = true;
    ReadJpegEnd(bytes, facts);
  } else if (input.format == ImageFormat::Bmp) {
    facts->bmpColourSpace = ReadBmpColourSpace(bytes.data(), bytes.size(), &facts->bmpProfile);
  }
  facts->tiff = input.tiff.get();
}

FramePlan PlanFraming(const InputFacts& facts, ImageFormat outFormat, InputImage* input, std::vector<LossItem>* losses) {
  FramePlan plan;
  plan.outFormat = outFormat;
  plan.pagesWritten = outFormat == ImageFormat::Tiff ? input->pages.size() : 1;
  const bool cmyk = PlanPixelLosses(*input, outFormat, plan.pagesWritten, losses);
  if (!StatesResolution(input->format, facts)) input->dpiX = input->dpiY = 0;
  plan.carried = PlanCarried(*input, facts, outFormat, plan.pagesWritten, cmyk);
  if (outFormat == ImageFormat::Tiff) PlaceMakerNotes(input->tiff.get(), plan.pagesWritten, &plan.carried);
  // Named as lost, not written as inches.
  if (input->unitless && (outFormat == ImageFormat::Bmp || outFormat == ImageFormat::Tiff)) input->dpiX = input->dpiY = 0;
  for (const std::string& name : facts.unread) AddName(&plan.carried.lost, name);
  for (const std::string& name : plan.carried.lost) AddLoss(losses, Loss::Metadata, Widen(name));
  return plan;
}

bool RefusedForLosses(const std::vector<LossItem>& losses, const FrameOptions& options, Failure* failure) {
  if (losses.empty() || options.allowLoss) return false;
  *failure = {FrameStatus::WouldLose, L""};
  return true;
}

void AddLoss(std::vector<LossItem>* losses, Loss kind, const std::wstring& detail, const std::wstring& asked) {
  losses->push_back(LossItem{kind, detail, asked});
}

bool KeepsJpegCoefficients(const InputFacts& facts, const FrameOptions& options) {
  return facts.isJpeg && !facts.jpeg.cmyk && (facts.jpeg.components == 1 || facts.jpeg.components == 3) &&
         (options.quality == 0 || options.quality == facts.jpeg.quality);
}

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

bool ViewedTransposed(const Carried& carried, const InputImage& input, ImageFormat outFormat, size_t page) {
  switch (outFormat) {
    case ImageFormat::Png: return SwapsAxes(OrientationOfPngChunks(carried.pngChunks));
    case ImageFormat::Jpeg: return SwapsAxes(OrientationOfJpegSegments(carried.jpegSegments));
    case ImageFormat::Tiff:
      if (input.tiff == nullptr) return page == 0 && SwapsAxes(carried.tiffTags.orientation);
      return page < input.tiff->pages.size() && SwapsAxes(input.tiff->pages[page].tags.orientation);
    default: return false;
  }
}
