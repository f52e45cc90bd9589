// Which reader an input goes to, by its first bytes, and output files through a temporary name.
#include "host/image_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <new>
#include <set>

#include "host/file_facts.h"
#include "host/formats/bmp/bmp_reader.h"
#include "host/formats/image_signature.h"
#include "host/formats/png/png_reader.h"
#include "host/formats/tiff/tiff_directory.h"
#include "host/formats/jpeg/jpeg_decoder.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_resolution.h"
#include "host/formats/png/png_codec.h"
#include "host/win32/temporary_name.h"

namespace {

std::wstring LowerExtension(const std::wstring& path) {
  size_t dot = path.find_last_of(L'.');
  size_t slash = path.find_last_of(L"\\/");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return L"";
  std::wstring extension = path.substr(dot + 1);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  return extension;
}


// A PNG's header chunk behind a signature that is not PNG's (a byte changed, line ends converted
// on the way): a PNG, damaged, rather than a file of no known format.
bool IsPngWithDamagedSignature(const std::vector<uint8_t>& bytes) {
  return SignatureOf(bytes.data(), bytes.size()) == ImageSignature::Png;
}

// The CgBI variant of PNG (a CgBI chunk first, the image data deflated raw and premultiplied),
// which no PNG decoder reads.
bool IsCgbiPng(const std::vector<uint8_t>& bytes) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() >= 16 && std::memcmp(bytes.data(), kSignature, 8) == 0 &&
         std::memcmp(bytes.data() + 12, "CgBI", 4) == 0;
}

// The one page of a file the host's own reader decodes from its bytes.
void PlanOwnPage(const std::vector<uint8_t>& bytes, ImageFormat format, uint32_t width, uint32_t height,
                 SampleLayout layout, bool alpha, bool grey, InputImage* input) {
  PagePlan page;
  page.width = width;
  page.height = height;
  page.layout = layout;
  page.alpha = alpha;
  page.grey = grey;
  input->format = format;
  input->ownBytes = &bytes;
  input->pages.assign(1, page);
}

// A PNG is planned from its own chunks and decoded through libpng, the same on every system.
HRESULT PlanOwnPng(const std::vector<uint8_t>& bytes, InputImage* input) {
  PngPixelPlan png;
  if (!PlanPngPixels(bytes.data(), bytes.size(), &png)) {
    input->ownStatus = DecodeStatus::Damaged;
    return E_FAIL;
  }
  PlanOwnPage(bytes, ImageFormat::Png, png.width, png.height, png.layout, png.alpha, png.grey, input);
  // Pixels a metre; a unit of none states only the pixels' aspect, no resolution.
  if (png.resolutionUnit == 1) {
    input->dpiX = png.perUnitX * 0.0254;
    input->dpiY = png.perUnitY * 0.0254;
  }
  return S_OK;
}

// A BMP is read by the host's own reader, which knows every common form (bit fields with alpha,
// 32-bit alpha under a version 3 header) and bounds what a header claims.
HRESULT PlanOwnBmp(const std::vector<uint8_t>& bytes, InputImage* input) {
  BmpPixelPlan bmp;
  input->ownStatus = PlanBmp(bytes.data(), bytes.size(), &bmp);
  if (input->ownStatus != DecodeStatus::Decoded) {
    input->ownDetail = bmp.unsupported;
    return E_FAIL;
  }
  PlanOwnPage(bytes, ImageFormat::Bmp, bmp.width, bmp.height, bmp.layout, bmp.alpha, bmp.grey, input);
  input->pages[0].deeper = bmp.deeper;
  input->dpiX = bmp.dpiX;
  input->dpiY = bmp.dpiY;
  return S_OK;
}

// A TIFF is planned by libtiff: every page of its chain, its tags with it.
HRESULT PlanTiff(const std::vector<uint8_t>& bytes, const ImageLimits& limits, InputImage* input) {
  input->format = ImageFormat::Tiff;
  input->tiff = std::make_shared<TiffInput>();
  input->tiffFailure = OpenTiff(bytes.data(), bytes.size(), limits, input->tiff.get());
  if (input->tiffFailure.status != TiffStatus::Read) return kTiffFailed;
  for (const TiffPagePlan& tiff : input->tiff->pages) {
    PagePlan page;
    page.width = tiff.width;
    page.height = tiff.height;
    page.layout = tiff.layout;
    page.alpha = tiff.alpha;
    page.grey = tiff.grey;
    page.cmyk = tiff.cmyk;
    page.deeper = tiff.deeper;
    input->pages.push_back(page);
  }
  if (!TiffResolutionDpi(input->tiff->pages[0].tags, &input->dpiX, &input->dpiY)) input->dpiX = input->dpiY = 0;
  return S_OK;
}

bool LooksLikeJpeg(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// A JPEG is planned from its header and decoded by libjpeg-turbo, the same on every system.
HRESULT PlanOwnJpeg(const std::vector<uint8_t>& bytes, InputImage* input) {
  input->format = ImageFormat::Jpeg;
  input->jpegBytes = &bytes;
  JpegInfo info;
  input->jpegStatus = ReadJpegInfo(bytes.data(), bytes.size(), &info, &input->jpegDetail);
  PagePlan page;
  if (input->jpegStatus == JpegStatus::Ok && !JpegLayoutOf(info, &page.layout)) {
    input->jpegStatus = JpegStatus::Unsupported;
  }
  if (input->jpegStatus != JpegStatus::Ok) return S_OK;
  page.width = info.width;
  page.height = info.height;
  page.cmyk = info.cmyk;
  page.grey = page.layout == SampleLayout::Grey8;
  input->pages.assign(1, page);
  JpegResolution resolution;
  if (StatedJpegResolution(info, &resolution)) {
    input->dpiX = resolution.x;
    input->dpiY = resolution.y;
    input->unitless = resolution.unitless;
  }
  return S_OK;
}

}  // namespace

ImageFormat FormatOfPath(const std::wstring& path) {
  std::wstring extension = LowerExtension(path);
  if (extension == L"png") return ImageFormat::Png;
  if (extension == L"jpg" || extension == L"jpeg") return ImageFormat::Jpeg;
  if (extension == L"tif" || extension == L"tiff") return ImageFormat::Tiff;
  if (extension == L"bmp") return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

HRESULT OpenInputImage(const std::vector<uint8_t>& bytes, const ImageLimits& limits, InputImage* input) {
  if (bytes.size() > 0xFFFFFFFFu) return E_INVALIDARG;
  if (IsCgbiPng(bytes)) {
    input->ownStatus = DecodeStatus::Unsupported;
    input->ownDetail = "CgBI";
    return E_FAIL;
  }
  if (LooksLikePng(bytes.data(), bytes.size()) || IsPngWithDamagedSignature(bytes)) return PlanOwnPng(bytes, input);
  if (LooksLikeBmp(bytes.data(), bytes.size())) return PlanOwnBmp(bytes, input);
  if (LooksLikeTiff(bytes.data(), bytes.size())) return PlanTiff(bytes, limits, input);
  if (LooksLikeJpeg(bytes)) return PlanOwnJpeg(bytes, input);
  return kUnknownFormat;
}

HRESULT DecodePage(InputImage* inputImage, UINT index, const ImageLimits& limits, HostImage* image,
                   DecodeStatus* own) {
  const InputImage& input = *inputImage;
  *own = DecodeStatus::Decoded;
  if (input.ownBytes != nullptr) {
    const std::vector<uint8_t>& bytes = *input.ownBytes;
    *own = input.format == ImageFormat::Bmp ? DecodeBmp(bytes.data(), bytes.size(), limits, image)
                                            : DecodePng(bytes.data(), bytes.size(), limits, image);
    return *own == DecodeStatus::Decoded ? S_OK : E_FAIL;
  }
  if (input.tiff != nullptr) {
    inputImage->tiffFailure = DecodeTiffPage(*input.tiff, index, image);
    return inputImage->tiffFailure.status == TiffStatus::Read ? S_OK : kTiffFailed;
  }
  return E_UNEXPECTED;  // a JPEG is decoded by its own reader, every other format above
}

std::wstring TemporaryNameFor(const std::wstring& path) {
  static std::atomic<uint64_t> calls{0};
  return TemporaryOutputName(path, GetCurrentProcessId(), ++calls);
}

OutputFile::~OutputFile() {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!temporary.empty()) DeleteFileW(temporary.c_str());
}

bool BeginOutputFile(const std::wstring& path, OutputFile* file) {
  file->path = path;
  std::wstring temporary = TemporaryNameFor(path);
  file->handle = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file->handle == INVALID_HANDLE_VALUE) {
    file->error = GetLastError();
    return false;
  }
  file->temporary = temporary;
  return true;
}

namespace {

bool FlushOutput(OutputFile* file) {
  size_t done = 0;
  while (done < file->buffer.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(file->buffer.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file->handle, file->buffer.data() + done, chunk, &written, nullptr) || written == 0) {
      file->error = GetLastError();
      if (file->error == 0) file->error = ERROR_WRITE_FAULT;
      return false;
    }
    done += written;
  }
  file->flushed += file->buffer.size();
  file->buffer.clear();
  return true;
}

bool SeekOutput(OutputFile* file, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN)) return true;
  file->error = GetLastError();
  return false;
}

}  // namespace

bool WriteOutputBytes(OutputFile* file, const uint8_t* bytes, size_t count) {
  if (file->error != 0) return false;
  const size_t kBuffer = 1u << 20;
  if (file->buffer.size() + count > kBuffer && !FlushOutput(file)) return false;
  if (count >= kBuffer) {
    file->buffer.assign(bytes, bytes + count);
    return FlushOutput(file);
  }
  file->buffer.insert(file->buffer.end(), bytes, bytes + count);
  return true;
}

bool WriteOutputBytesAt(OutputFile* file, uint64_t offset, const uint8_t* bytes, size_t count) {
  const uint64_t end = file->flushed + file->buffer.size();
  if (file->error != 0) return false;
  // A writer may leave a gap to align what follows: filled with zeros.
  if (offset > end) {
    const std::vector<uint8_t> gap(static_cast<size_t>(std::min<uint64_t>(offset - end, 1u << 20)), 0);
    for (uint64_t left = offset - end; left > 0; left -= std::min<uint64_t>(left, gap.size())) {
      if (!WriteOutputBytes(file, gap.data(), static_cast<size_t>(std::min<uint64_t>(left, gap.size())))) return false;
    }
  }
  if (offset >= end) return WriteOutputBytes(file, bytes, count);
  // Inside what is still buffered: patched there; otherwise written in place in the file.
  if (offset >= file->flushed && count <= end - offset) {
    std::copy(bytes, bytes + count, file->buffer.begin() + static_cast<std::ptrdiff_t>(offset - file->flushed));
    return true;
  }
  if (!FlushOutput(file) || !SeekOutput(file, offset)) return false;
  DWORD written = 0;
  if (count > 0xFFFFFFFFu || !WriteFile(file->handle, bytes, static_cast<DWORD>(count), &written, nullptr) ||
      written != count) {
    file->error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
    return false;
  }
  file->flushed = std::max(file->flushed, offset + count);
  return SeekOutput(file, file->flushed);
}

bool ReadOutputBytesAt(OutputFile* file, uint64_t offset, uint8_t* bytes, size_t count) {
  if (file->error != 0 || offset + count > file->flushed + file->buffer.size()) return false;
  if (offset >= file->flushed) {
    const auto from = file->buffer.begin() + static_cast<std::ptrdiff_t>(offset - file->flushed);
    std::copy(from, from + static_cast<std::ptrdiff_t>(count), bytes);
    return true;
  }
  if (!FlushOutput(file) || !SeekOutput(file, offset)) return false;
  DWORD got = 0;
  const bool read = count <= 0xFFFFFFFFu && ReadFile(file->handle, bytes, static_cast<DWORD>(count), &got, nullptr) && got == count;
  if (!read) file->error = GetLastError() != 0 ? GetLastError() : ERROR_READ_FAULT;
  return read && SeekOutput(file, file->flushed);
}

bool CloseOutputHandle(OutputFile* file) {
  bool flushed = file->error == 0 && FlushOutput(file);
  if (file->handle != INVALID_HANDLE_VALUE && !CloseHandle(file->handle) && flushed) {
    file->error = GetLastError();
    flushed = false;
  }
  file->handle = INVALID_HANDLE_VALUE;
  return flushed;
}

bool FinishOutputFile(OutputFile* file) {
  if (!CloseOutputHandle(file)) return false;
  // Another process moving its own result over the same name holds it for a moment (two batches
  // into one folder): that passes; a file that stays locked or read-only does not.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(file->temporary.c_str(), file->path.c_str(), MOVEFILE_REPLACE_EXISTING)) break;
    file->error = GetLastError();
    DWORD target = GetFileAttributesW(file->path.c_str());
    bool folder = target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY);
    bool busy = !folder && (file->error == ERROR_ACCESS_DENIED || file->error == ERROR_SHARING_VIOLATION);
    if (!busy || attempt == 100) return false;
    Sleep(10);
    file->error = 0;
  }
  file->temporary.clear();
  return true;
}

void RemoveLeftoversIn(const std::wstring& folder) {
  static std::mutex lock;
  static std::set<std::wstring> cleaned;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!cleaned.insert(folder).second) return;
  }
  std::wstring prefix = folder;
  if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((prefix + L"*.wakusen-part").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    uint32_t owner = 0;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !TemporaryOutputOwner(found.cFileName, &owner) || owner == GetCurrentProcessId()) {
      continue;
    }
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, owner);
    // Only a process that no longer exists: a live one, or one we may not look at, keeps its file.
    if (process != nullptr) {
      CloseHandle(process);
    } else if (GetLastError() == ERROR_INVALID_PARAMETER) {
      DeleteFileW((prefix + found.cFileName).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}
