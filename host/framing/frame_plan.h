// The plan of one file's framing, before any pixel is decoded: which pages are written, what of
// the input's metadata reaches the output's container, what is lost on the way, how each page is
// handed to the encoder and whether viewers show it turned. Portable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/bmp/bmp_colour_space.h"
#include "host/formats/input_image.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_trailer.h"
#include "host/formats/png/png_codec.h"
#include "host/formats/tiff/tiff_tags.h"
#include "host/framing/frame_result.h"
#include "host/framing/decode_failure.h"

// What the input holds beside its pixels, as read from its own bytes.
struct InputFacts {
  PngChunks pngChunks;
  std::vector<std::string> pngDropped;  // chunks the PNG reader could not carry over
  bool isJpeg = false;
  JpegInfo jpeg;
  JpegTrailer jpegTrailer;  // what follows the first picture, when it holds data
  const TiffInput* tiff = nullptr;  // a TIFF's pages with their tags, as libtiff read them
  BmpColourSpace bmpColourSpace = BmpColourSpace::Usual;
  std::vector<uint8_t> bmpProfile;
  // What the file holds that no reader here takes from it, so that no output carries it: a PNG's
  // damaged chunks, a JPEG's segments after its first scan, data after the image's end.
  std::vector<std::string> unread;
};

// A JPEG's header is taken over from the input, which was planned from it.
void ReadFacts(const std::vector<uint8_t>& bytes, InputImage* input, InputFacts* facts);

// What reaches the output beside the pixels, and the names of what cannot.
struct Carried {
  PngChunks pngChunks;                             // PNG output
  bool jpegSegmentsFromInput = false;              // JPEG output: the input's own segments
  std::vector<std::vector<uint8_t>> jpegSegments;
  const JpegTrailer* jpegTrailer = nullptr;        // JPEG output: appended after the new end
  std::vector<uint8_t> profile;                    // BMP and TIFF output: an ICC profile to embed
  std::vector<uint8_t> xmp;                        // TIFF output: an XMP packet
  TiffValuePool tiffValues;                        // TIFF output from another format: its tags' values
  TiffPageTags tiffTags;                           // and the texts, orientation and EXIF its EXIF held
  std::vector<std::string> lost;
};

struct FramePlan {
  ImageFormat outFormat = ImageFormat::Unknown;
  size_t pagesWritten = 0;  // every page into a TIFF, the first into any other format
  Carried carried;
};

// Plans the output of `input` in outFormat, each loss added to *losses. The input's resolution
// becomes what the output states: none where the input states none (a decoder's default is no
// resolution of the picture's), none where only an aspect would go into BMP or TIFF.
FramePlan PlanFraming(const InputFacts& facts, ImageFormat outFormat, InputImage* input, std::vector<LossItem>* losses);

// Losses refuse the framing (WouldLose) unless the options allow them.
bool RefusedForLosses(const std::vector<LossItem>& losses, const FrameOptions& options, Failure* failure);

void AddLoss(std::vector<LossItem>* losses, Loss kind, const std::wstring& detail = L"", const std::wstring& asked = L"");

// Whether JPEG to JPEG keeps the input's coefficients: its own tables kept, no colours converted.
bool KeepsJpegCoefficients(const InputFacts& facts, const FrameOptions& options);

// A page as it goes to the output's encoder: the image and the row format it is given in.
struct OutputPage {
  const HostImage* image = nullptr;
  RowFormat rows;
};

// How a page is handed to the encoder of the output's format.
RowFormat RowsFor(const HostImage& image, const PagePlan& plan, ImageFormat format);

// Whether page i of a TIFF is a reduced-resolution copy (an overview) of the page before it, and
// whether it is made again from the framed full page it follows, so that its frame is that page's
// at its scale: not where it is of another layout, larger, or follows no full page (it would be
// framed at its own widths, as a page of its own, which the plan names).
bool IsTiffOverview(const InputImage& input, size_t i);
bool OverviewMadeAgain(const InputImage& input, size_t i);

// Whether the output's viewers show page `page` turned a quarter, by the orientation the output
// carries: where it cannot carry the input's (a loss), viewers show the stored grid.
// Into a TIFF a TIFF's own orientation is carried, or the first page's from another format's EXIF.
bool ViewedTransposed(const Carried& carried, const InputImage& input, ImageFormat outFormat, size_t page);
