#include "host/frame_file.h"

#include <windows.h>

#include <mutex>

#include "host/bgr_image.h"
#include "host/image_file.h"

namespace {

// The span writer paints into one process-wide image, so one filter call runs at a time.
std::mutex filterLock;

}  // namespace

FrameResult FrameFile(const FilterRun& filter, const std::wstring& in, const std::wstring& out,
                      const FrameOptions&) {
  FrameResult result;
  BgrImage image;
  std::wstring error;
  if (!ReadImageFile(in, &image, &error)) {
    result.status = FrameStatus::UnknownFormat;
    result.detail = error;
    return result;
  }
  result.width = image.width;
  result.height = image.height;
  result.pages = 1;
  int32_t painted = 0;
  {
    std::lock_guard<std::mutex> hold(filterLock);
    void* writer = reinterpret_cast<void*>(&WriteSpan);
    spanTarget = &image;
    painted = filter.run(filter.context, image.width, image.height, &writer);
    spanTarget = nullptr;
  }
  if (painted == 0) {
    result.status = FrameStatus::FilterFailed;
    return result;
  }
  if (!WriteImageFile(out, image, &error)) {
    result.status = FrameStatus::WriteFailed;
    result.detail = error;
  }
  return result;
}

bool IsTemporaryOutputName(const std::wstring& fileName) {
  const std::wstring suffix = L".wakusen-part";
  return fileName.size() >= suffix.size() &&
         fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0;
}
