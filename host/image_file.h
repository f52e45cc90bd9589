// Reading and writing image files through the Windows Imaging Component.
#pragma once
#include <string>

#include "host/bgr_image.h"

// Any format WIC decodes (PNG, BMP, JPEG, TIFF, ...), first frame, as 24-bit BGR.
bool ReadImageFile(const std::wstring& path, BgrImage* image, std::wstring* error);

// In the format of the path's extension; written to a temporary file in the same folder and moved
// into place, so that a failure leaves no half-written file behind.
bool WriteImageFile(const std::wstring& path, const BgrImage& image, std::wstring* error);
