// Which of the host's readers an input goes to, told by its first bytes, and its pages planned
// and decoded straight into a HostImage. Portable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/tiff/tiff_reader.h"
#include "host/image/decode_status.h"
#include "host/image/host_image.h"
#include "host/image/limits.h"

enum class ImageFormat { Png, Jpeg, Tiff, Bmp, Unknown };

// The format an output path's extension names.
ImageFormat FormatOfPath(const std::wstring& path);
// As users know it ("JPEG"); empty for Unknown.
std::wstring FormatNameOf(ImageFormat format);

// How one page comes out of its reader.
struct PagePlan {
  uint32_t width = 0;
  uint32_t height = 0;
  SampleLayout layout = SampleLayout::Bgr8;
  bool cmyk = false;
  bool alpha = false;   // the source has transparency (not merely an unused fourth byte)
  bool grey = false;    // the source is grey
  bool deeper = false;  // more than 8 bits a sample, decoded to 8
};

struct InputImage {
  ImageFormat format = ImageFormat::Unknown;
  const std::vector<uint8_t>* bytes = nullptr;  // the file's, decoded from
  std::vector<PagePlan> pages;
  double dpiX = 0, dpiY = 0;  // of the first page, as its reader reports it; 0: none stated
  bool unitless = false;      // dpiX and dpiY are a pixel aspect ratio, of no unit
  // A TIFF's pages and tags, as libtiff read them.
  std::shared_ptr<TiffInput> tiff;
  // A JPEG's header as it was planned from, read once: the facts take it over.
  JpegInfo jpeg;
};

// Tells the format by the batch's signature test, whatever the file's name, and plans every page
// (a TIFF's claims held to `limits`); the bytes must outlive the input. Anything but Decoded
// leaves no page.
DecodeResult OpenInputImage(const std::vector<uint8_t>& bytes, const ImageLimits& limits, InputImage* input);

// Decodes page `index` into image (allocated here), held to the limits. *repaired: the reader
// read on past damage in the data, as it could. Throws std::bad_alloc when memory runs out.
DecodeResult DecodePage(const InputImage& input, size_t index, const ImageLimits& limits, HostImage* image,
                        bool* repaired);
