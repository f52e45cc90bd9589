// The signatures of the four formats wakusen-host reads.
#include "host/formats/image_signature.h"

#include <cstring>
#include <initializer_list>

#include "host/metadata/byte_order.h"

namespace {

// The extension in ASCII lower case; empty where the file name has no dot.
std::wstring LowerExtension(const std::wstring& path) {
  size_t dot = path.find_last_of(L'.');
  if (dot == std::wstring::npos || path.find_first_of(L"\\/:", dot) != std::wstring::npos) return L"";
  std::wstring extension = path.substr(dot + 1);
  for (wchar_t& c : extension) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return extension;
}

bool StartsWith(const uint8_t* head, size_t size, const char* bytes, size_t count) {
  return size >= count && std::memcmp(head, bytes, count) == 0;
}

bool IsBmp(const uint8_t* head, size_t size) {
  if (!StartsWith(head, size, "BM", 2) || size < 18) return false;
  const uint32_t header = Read32(head + 14, kLittleEndian);
  // The sizes the BMP reader reads: the core header, OS/2's second header at any length it may
  // be cut to (16 to 64 bytes, Windows' 40-, 52- and 56-byte version 3 headers among them), and
  // versions 4 and 5.
  return header == 12 || (header >= 16 && header <= 64) || header == 108 || header == 124;
}

}  // namespace

bool HoldsData(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0 && bytes[i] != 0xFF) return true;
  }
  return false;
}

ImageSignature SignatureOf(const uint8_t* head, size_t size) {
  if (StartsWith(head, size, "\x89PNG\r\n\x1A\n", 8)) return ImageSignature::Png;
  // A PNG whose signature a line-end conversion or a flipped bit damaged still has its header
  // chunk in place: it is a damaged image, not another kind of file.
  if (size >= 16 && std::memcmp(head + 12, "IHDR", 4) == 0) return ImageSignature::Png;
  if (StartsWith(head, size, "\xFF\xD8\xFF", 3)) return ImageSignature::Jpeg;
  for (const char* tiff : {"II*\0", "MM\0*", "II+\0", "MM\0+"}) {
    if (StartsWith(head, size, tiff, 4)) return ImageSignature::Tiff;
  }
  if (IsBmp(head, size)) return ImageSignature::Bmp;
  return ImageSignature::None;
}

ImageSignature FormatNamedBy(const std::wstring& path) {
  static const struct {
    const wchar_t* extension;
    ImageSignature format;
  } kExtensions[] = {{L"png", ImageSignature::Png},  {L"jpg", ImageSignature::Jpeg}, {L"jpeg", ImageSignature::Jpeg},
                     {L"jpe", ImageSignature::Jpeg}, {L"jfif", ImageSignature::Jpeg}, {L"jif", ImageSignature::Jpeg},
                     {L"tif", ImageSignature::Tiff}, {L"tiff", ImageSignature::Tiff}, {L"bmp", ImageSignature::Bmp},
                     {L"dib", ImageSignature::Bmp}};
  std::wstring extension = LowerExtension(path);
  for (const auto& known : kExtensions) {
    if (extension == known.extension) return known.format;
  }
  return ImageSignature::None;
}

const wchar_t* FormatName(ImageSignature format) {
  switch (format) {
    case ImageSignature::Png: return L"PNG";
    case ImageSignature::Jpeg: return L"JPEG";
    case ImageSignature::Tiff: return L"TIFF";
    case ImageSignature::Bmp: return L"BMP";
    default: return L"";
  }
}
