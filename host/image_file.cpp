#include "host/image_file.h"

#include <windows.h>
#include <wincodec.h>

#include <cwctype>

namespace {

// Releases a COM interface when it leaves scope.
template <typename T>
struct ComRef {
  T* p = nullptr;
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p != nullptr) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

bool CreateFactory(IWICImagingFactory** factory) {
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, reinterpret_cast<void**>(factory)));
}

std::wstring LowerExtension(const std::wstring& path) {
  size_t dot = path.find_last_of(L'.');
  size_t slash = path.find_last_of(L"\\/");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return L"";
  std::wstring extension = path.substr(dot + 1);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  return extension;
}

bool EncoderForPath(const std::wstring& path, GUID* container) {
  struct Format {
    const wchar_t* extension;
    GUID container;
  } formats[] = {{L"png", GUID_ContainerFormatPng},  {L"bmp", GUID_ContainerFormatBmp},
                 {L"jpg", GUID_ContainerFormatJpeg}, {L"jpeg", GUID_ContainerFormatJpeg},
                 {L"tif", GUID_ContainerFormatTiff}, {L"tiff", GUID_ContainerFormatTiff}};
  std::wstring extension = LowerExtension(path);
  for (const Format& format : formats) {
    if (extension == format.extension) {
      *container = format.container;
      return true;
    }
  }
  return false;
}

bool EncodeToFile(IWICImagingFactory* factory, const std::wstring& path, GUID container,
                  const BgrImage& image) {
  ComRef<IWICStream> stream;
  ComRef<IWICBitmapEncoder> encoder;
  ComRef<IWICBitmapFrameEncode> frame;
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  UINT stride = static_cast<UINT>(image.width) * 3;
  return SUCCEEDED(factory->CreateStream(&stream)) &&
         SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
         SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)) &&
         SUCCEEDED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
         SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
         SUCCEEDED(frame->Initialize(nullptr)) &&
         SUCCEEDED(frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height))) &&
         SUCCEEDED(frame->SetPixelFormat(&format)) && IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) &&
         SUCCEEDED(frame->WritePixels(static_cast<UINT>(image.height), stride,
                                      stride * static_cast<UINT>(image.height),
                                      const_cast<BYTE*>(image.pixels.data()))) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace

bool ReadImageFile(const std::wstring& path, BgrImage* image, std::wstring* error) {
  ComRef<IWICImagingFactory> factory;
  ComRef<IWICBitmapDecoder> decoder;
  ComRef<IWICBitmapFrameDecode> frame;
  ComRef<IWICFormatConverter> converter;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *error = L"cannot open the input image " + path;
    return false;
  }
  UINT width = 0, height = 0;
  // Palette, grey and 16-bit images convert only to 32-bit BGRA, so go through it for all.
  bool decoded =
      CreateFactory(&factory) &&
      SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                   WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) &&
      SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                      nullptr, 0.0, WICBitmapPaletteTypeCustom));
  if (!decoded || width == 0 || height == 0 || width > 0x7FFFFFFF / 4 / height) {
    *error = L"cannot read the input image " + path + L" (not an image of a known format)";
    return false;
  }
  std::vector<uint8_t> bgra(size_t{width} * height * 4);
  if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(bgra.size()), bgra.data()))) {
    *error = L"cannot decode the input image " + path;
    return false;
  }
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pixels.resize(size_t{width} * height * 3);
  for (size_t i = 0, o = 0; i < bgra.size(); i += 4, o += 3) {
    image->pixels[o] = bgra[i];
    image->pixels[o + 1] = bgra[i + 1];
    image->pixels[o + 2] = bgra[i + 2];
  }
  return true;
}

bool WriteImageFile(const std::wstring& path, const BgrImage& image, std::wstring* error) {
  GUID container;
  if (!EncoderForPath(path, &container)) {
    *error = L"unknown output format for " + path + L" (use .png, .bmp, .jpg, .jpeg, .tif or .tiff)";
    return false;
  }
  ComRef<IWICImagingFactory> factory;
  std::wstring temporary = path + L".wakusen-part";
  bool written = CreateFactory(&factory) && EncodeToFile(factory.p, temporary, container, image);
  // The stream is closed once EncodeToFile's references are gone; only then can it move.
  if (written && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileW(temporary.c_str());
  *error = L"cannot write the output image " + path;
  return false;
}
