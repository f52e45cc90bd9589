// Each reader status one frame status.
#include "host/framing/decode_failure.h"

// Each byte becomes one wide character with no decoding, which holds for ASCII but not for UTF-8
// sequences.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

Failure DecodeFailure(const DecodeResult& result, const ImageLimits& limits) {
  switch (result.status) {
    case DecodeStatus::Decoded: return {FrameStatus::Framed, L""};
    case DecodeStatus::Damaged: return {FrameStatus::DamagedImage, Widen(result.detail)};
    case DecodeStatus::Unsupported:
      // A named feature wins over the detail, and has a status of its own.
      if (!result.feature.empty()) return {FrameStatus::UnsupportedFeature, Widen(result.feature)};
      return {FrameStatus::Unsupported, Widen(result.detail)};
    case DecodeStatus::BeyondFile: return {FrameStatus::BeyondFile, L""};
    // The shift turns bytes into whole MiB and drops the rest: 268435456 gives "256".
    case DecodeStatus::BeyondLimit: return {FrameStatus::BeyondLimit, std::to_wstring(limits.maxPixelBytes >> 20)};
    case DecodeStatus::BeyondScanLimit:
      return {FrameStatus::BeyondScanLimit, std::to_wstring(ScanPassesAllowed(limits))};
    case DecodeStatus::TooLarge: return {FrameStatus::TooLarge, L""};
    case DecodeStatus::OutOfMemory: return {FrameStatus::OutOfMemory, L""};
    case DecodeStatus::UnknownFormat: return {FrameStatus::UnknownFormat, L""};
    case DecodeStatus::Stopped: return {FrameStatus::Stopped, L""};
  }
  // Reached by a status value with no case above; it counts as damage, so it can't pass as Framed.
  return {FrameStatus::DamagedImage, L""};
}
