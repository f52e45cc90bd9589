// What framing one file is asked (its options) and what it comes to: the frame status, what
// the output lost, and the size framed. Portable.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/image/limits.h"

struct MemoryBudget;

// Standard: as ImageMagick writes by default, and never much larger than the input it replaces.
enum class PngCompression { Fast, Standard, Best };

// Told now and then, on the thread that called FrameFile, while the output's rows are handed to
// its encoder: the rows so far of all the rows of the pages written.
using RowProgressFn = void (*)(void* context, uint64_t rowsDone, uint64_t rowsAll);

struct FrameOptions {
  int quality = 0;  // JPEG output, 1..100; 0: the input's own when it is a JPEG, otherwise 92
  bool allowLoss = false;
  bool ignoreOrientation = false;  // frame the stored grid, not the picture as viewers turn it
  PngCompression pngCompression = PngCompression::Standard;
  unsigned codecThreads = 0;  // the most threads one file's encoder may use; 0: as it chooses
  ImageLimits limits;          // maxPixelBytes 0: the default, which follows the machine's memory
  // An output whose extension names no format is written in the input's (a batch's outputs take
  // their inputs' names, and a name need not say what a file holds); otherwise it is refused.
  bool unnamedTakesInputFormat = false;
  RowProgressFn progress = nullptr;
  void* progressContext = nullptr;
  // Once true (Ctrl+C), the file being written is abandoned and none is begun: Stopped.
  const std::atomic<bool>* stop = nullptr;
  // Shared by the files of a batch: each takes its claim before it decodes. nullptr: none.
  MemoryBudget* budget = nullptr;
};

enum class FrameStatus {
  Framed,
  InputNotFound,
  InputIsFolder,
  InputAccessDenied,
  InputOpenFailed,       // detail: the system's reason
  UnknownFormat,         // not an image of a format that can be read; detail kEmptyInput: 0 bytes
  DamagedImage,          // a known format, but its data cannot be decoded
  Unsupported,           // a known format, but a pixel format or compression that cannot be
                         // decoded here: detail names the compression, empty for a pixel format
  UnsupportedFeature,    // a known format, but a feature of its pixels that cannot be decoded
                         // here: detail names it as FeatureName reads it ("2 extra samples")
  TooLarge,              // more pixels than the host can address
  BeyondFile,            // the header claims more pixels than the file's data could hold
  BeyondLimit,           // more pixel memory than the limit allows: detail is the limit in MiB
  BeyondScanLimit,       // a JPEG's scans go over its picture more times than the limit allows:
                         // detail is the limit
  WouldLose,             // losses says what; refused because allowLoss was not given
  OutOfMemory,
  FilterFailed,          // the plug-in returned 0
  UnknownOutputFormat,   // the output's extension names no format that can be written
  OutputFolderMissing,
  OutputAccessDenied,
  WriteFailed,           // detail: the system's reason
  InputInUse,            // another program has the input open, shared with no reader
  OutputInUse,           // another program has the output open: it cannot be replaced
  OutputReadOnly,        // the output exists and is read-only: not replaced
  Stopped,               // a stop was asked for (Ctrl+C) before the file was whole
};

// The detail of UnknownFormat for a file of no bytes at all.
inline constexpr const wchar_t* kEmptyInput = L"empty";

enum class Loss {
  CmykColour,        // converted to RGB
  Pages,             // the output format holds one page: every page after the first
  PagesCut,          // a chain of pages that breaks at `page`: it and any after it cannot be read
  Alpha,             // the output format has no transparency
  Depth,             // the output format holds 8 bits a channel
  Metadata,          // detail names which (for example "EXIF", "ICC profile", "XMP")
  Quality,           // the JPEG encoder did not take the quality asked for: detail is the
                     // quality written, asked the one asked for
  Subsampling,       // nor the chroma subsampling: "4:2:0" and the like, empty for another
};

// Why a file was not framed where the host itself says it, rather than the system or a reader.
enum class HostReason {
  None,
  EncodedJpegUnreadable,  // the JPEG encoder's own output could not be read back
  MakerNoteUnplaced,      // the TIFF writer found no place for a maker note the plan kept
};

struct LossItem {
  Loss kind;
  std::wstring detail;
  std::wstring asked;
  uint32_t page = 0;  // PagesCut: where the chain breaks, from 1
};

struct FrameResult {
  FrameStatus status = FrameStatus::Framed;
  std::wstring detail;
  HostReason reason = HostReason::None;  // where the host itself says why: it stands for detail
  int32_t width = 0;  // of the first page, as it is seen (its orientation applied unless ignored)
  int32_t height = 0;
  uint32_t pages = 0;
  std::wstring format;  // the output's, as users know it ("JPEG"), once it is known
  std::vector<LossItem> losses;  // refused for (WouldLose), or let go under allowLoss (Framed)
  bool frameOutside = false;     // no frame pixel fell inside the image, on any page
  // The input's data is damaged in places, and the decoder read on past them as it could (as
  // ImageMagick reads such a file, with a warning): the output holds what could be read.
  bool repairedData = false;
  // The input's chain of pages linked back to this page (from 1; 0: it ends): each page was read
  // once, and a TIFF output's chain ends.
  uint32_t chainLoopsBackTo = 0;
};
