// Which image format a file's first bytes announce, so that a batch takes images by what they
// hold rather than by their names. Portable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum class ImageSignature { None, Png, Jpeg, Tiff, Bmp };

// As many bytes as SignatureOf looks at; fewer are read as what they are.
constexpr size_t kSignatureBytes = 18;

// PNG's eight bytes (or a damaged signature before its header chunk); JPEG's start of image and a marker; TIFF's byte order and 42, or 43 for
// BigTIFF; "BM" with an info header size that a BMP has (a text may start with "BM").
ImageSignature SignatureOf(const uint8_t* head, size_t size);

// The format a path's extension names, in any case: .png; .jpg, .jpeg, .jpe, .jfif, .jif;
// .tif, .tiff; .bmp, .dib. None for another extension or none.
ImageSignature FormatNamedBy(const std::wstring& path);

// The format as users know it ("JPEG"); empty for None.
const wchar_t* FormatName(ImageSignature format);

// Whether bytes after an image's end hold data rather than padding (zeros, or 0xFF as JPEG
// writers pad): data there is no part of the image, and no encoder writes it again.
bool HoldsData(const uint8_t* bytes, size_t count);
