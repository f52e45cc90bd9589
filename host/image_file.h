// Image files on the Windows side: which of the host's readers plans and decodes an input's pages
// straight into a HostImage, and output files written under a temporary name and moved into place.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/formats/tiff/tiff_reader.h"
#include "host/formats/jpeg/jpeg_status.h"
#include "host/image/host_image.h"
#include "host/image/decode_status.h"
#include "host/image/limits.h"

enum class ImageFormat { Png, Jpeg, Tiff, Bmp, Unknown };

// The format an output path's extension names.
ImageFormat FormatOfPath(const std::wstring& path);

// How one page comes out of its reader.
struct PagePlan {
  UINT width = 0;
  UINT height = 0;
  SampleLayout layout = SampleLayout::Bgr8;
  bool cmyk = false;
  bool alpha = false;  // the source has transparency (not merely an unused fourth byte)
  bool grey = false;   // the source is grey
  bool deeper = false;  // more than 8 bits a sample, decoded to 8
};

struct InputImage {
  ImageFormat format = ImageFormat::Unknown;
  std::vector<PagePlan> pages;
  double dpiX = 0, dpiY = 0;  // of the first page, as the decoder reports it; 0: none stated
  // A PNG or a BMP is decoded by the host's own reader (format says which) from these bytes.
  const std::vector<uint8_t>* ownBytes = nullptr;
  // Why the host's own reader could not plan the file (OpenInputImage then fails), and for an
  // unsupported form, which.
  DecodeStatus ownStatus = DecodeStatus::Decoded;
  std::string ownDetail;
  // A TIFF is read through libtiff: its pages, tags and why it failed, when it did.
  std::shared_ptr<TiffInput> tiff;
  TiffFailure tiffFailure;
  bool unitless = false;      // dpiX and dpiY are a pixel aspect ratio, of no unit
  // A JPEG is decoded by libjpeg-turbo from these bytes; its header read as jpegStatus says.
  const std::vector<uint8_t>* jpegBytes = nullptr;
  JpegStatus jpegStatus = JpegStatus::Ok;
  std::string jpegDetail;  // what an Unsupported JPEG is
};

// What OpenInputImage and DecodePage return for a TIFF that libtiff did not read: the reason is
// in InputImage::tiffFailure.
constexpr HRESULT kTiffFailed = static_cast<HRESULT>(0x8004F001L);
// What OpenInputImage returns for a file of none of the four formats the host reads.
constexpr HRESULT kUnknownFormat = static_cast<HRESULT>(0x8004F002L);

// Opens the decoder over the file's bytes and plans every page; the bytes must outlive it.
// A PNG or a BMP (told by its signature, whatever the file's name) is planned from its own bytes.
// A TIFF (told by its header) is planned by libtiff, its claims held to `limits`. A JPEG from its
// header as libjpeg-turbo reads it: a JPEG whose header does not read is opened with jpegStatus
// saying why, and no page.
HRESULT OpenInputImage(const std::vector<uint8_t>& bytes, const ImageLimits& limits, InputImage* input);

// Decodes page index into image (allocated here); throws std::bad_alloc when memory runs out.
// E_INVALIDARG when the page is too large to address. The host's own readers report in *own
// (S_OK with *own Decoded, or E_FAIL with why), held to the limits. A TIFF page's failure is in
// input->tiffFailure. A JPEG's pages are decoded by its own reader, not here.
HRESULT DecodePage(InputImage* input, UINT index, const ImageLimits& limits, HostImage* image,
                   DecodeStatus* own);

// How the pages are written: the row format the encoder is given for each page.
struct OutputPage {
  const HostImage* image = nullptr;
  RowFormat rows;
};

// A file written under a temporary name beside its final path and moved over it at the end;
// dropped unfinished, the temporary file is removed.
struct OutputFile {
  std::wstring path;
  std::wstring temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::vector<uint8_t> buffer;
  uint64_t flushed = 0;  // bytes in the file ahead of the buffer
  DWORD error = 0;  // the first system error
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();
};

// Creates the temporary file; false with file->error set when it cannot be.
bool BeginOutputFile(const std::wstring& path, OutputFile* file);
bool WriteOutputBytes(OutputFile* file, const uint8_t* bytes, size_t count);
// At any offset (a writer going back to patch what it wrote), and read back what was written.
bool WriteOutputBytesAt(OutputFile* file, uint64_t offset, const uint8_t* bytes, size_t count);
bool ReadOutputBytesAt(OutputFile* file, uint64_t offset, uint8_t* bytes, size_t count);
// Closes the temporary file.
bool CloseOutputHandle(OutputFile* file);
// Flushes, closes and moves the temporary file into place.
bool FinishOutputFile(OutputFile* file);

// The temporary name for a final path: unique to this process and call.
std::wstring TemporaryNameFor(const std::wstring& path);

// Removes the temporary files in the folder that runs of this program left behind when they were
// killed: only names of that form whose process is gone. Once a folder per process.
void RemoveLeftoversIn(const std::wstring& folder);

