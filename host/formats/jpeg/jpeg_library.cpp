// The library's error manager as a trap: a fatal error jumps back, a warning is counted.
#include "host/formats/jpeg/jpeg_library.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/formats/jpeg/jpeg_end.h"

namespace {

// As ImageMagick: corrupt data is read on through this many warnings, and then given up on.
const long kMostWarnings = 1000;

// The cast holds because `manager` is the first member of JpegTrap, and InstallTrap hands the
// library the address of that member.
JpegTrap* TrapOf(j_common_ptr common) { return reinterpret_cast<JpegTrap*>(common->err); }

// The library expects error_exit not to return. The code and its first number are saved before the
// jump, since StatusOfTrap reads them after it.
[[noreturn]] void ExitToTrap(j_common_ptr common) {
  JpegTrap* trap = TrapOf(common);
  trap->code = common->err->msg_code;
  trap->parameter = common->err->msg_parm.i[0];
  std::longjmp(trap->jump, 1);
}

void CountWarning(j_common_ptr common, int level) {
  if (level >= 0) return;  // trace messages
  JpegTrap* trap = TrapOf(common);
  // Warning 1000 is still read past; the 1001st jumps. The flag tells StatusOfTrap why, as no
  // message code is set here.
  if (++trap->warnings > kMostWarnings) {
    trap->tooManyWarnings = true;
    std::longjmp(trap->jump, 1);
  }
}

void SayNothing(j_common_ptr) {}

MemoryDestination* DestinationOf(j_compress_ptr cinfo) { return reinterpret_cast<MemoryDestination*>(cinfo->dest); }

void StartDestination(j_compress_ptr cinfo) {
  MemoryDestination* d = DestinationOf(cinfo);
  d->manager.next_output_byte = d->bytes->data();
  d->manager.free_in_buffer = d->bytes->size();
}

// Catches the vector's exception here, so that it does not unwind through the library's C frames;
// the caller raises a library error instead.
bool Resized(std::vector<uint8_t>* bytes, size_t size) noexcept {
  try {
    bytes->resize(size);
    return true;
  } catch (...) {
    return false;
  }
}

// Called when the buffer is full, so all of it counts as written. From 4096 bytes it grows to
// 8192, and writing goes on at offset 4096; the pointer is taken afresh because resizing may move
// the bytes.
boolean GrowDestination(j_compress_ptr cinfo) {
  MemoryDestination* d = DestinationOf(cinfo);
  const size_t size = d->bytes->size();
  // The comparison catches a doubling that wraps around, and an empty vector, which doubling would
  // never grow.
  if (size * 2 <= size || !Resized(d->bytes, size * 2)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  d->manager.next_output_byte = d->bytes->data() + size;
  d->manager.free_in_buffer = size;
  return TRUE;
}

void EndDestination(j_compress_ptr cinfo) {
  MemoryDestination* d = DestinationOf(cinfo);
  // With 8192 bytes held and 3000 of them free, 5192 remain.
  d->bytes->resize(d->bytes->size() - d->manager.free_in_buffer);  // smaller: nothing taken
}

uint64_t BlocksOf(const jpeg_component_info& c) { return uint64_t{c.width_in_blocks} * c.height_in_blocks; }

// The blocks of the scan just read, counted as the file's walk counts them: a scan covers one at
// least.
uint64_t CurrentScanBlocks(j_decompress_ptr cinfo) {
  uint64_t blocks = 0;
  for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    if (cinfo->cur_comp_info[i] != nullptr) blocks += BlocksOf(*cinfo->cur_comp_info[i]);
  }
  return std::max<uint64_t>(blocks, 1);
}

// The cast to ScanLimit relies on its `manager` being the first member. The work is added up only
// when the scan number has moved on, while the stop check runs on every call for a decompressor.
void CheckScans(j_common_ptr common) {
  if (common->is_decompressor == 0) return;
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* limit = reinterpret_cast<ScanLimit*>(common->progress);
  if (cinfo->input_scan_number > limit->scansCounted) {
    if (limit->pictureBlocks == 0) {
      for (int c = 0; c < cinfo->num_components; ++c) limit->pictureBlocks += BlocksOf(cinfo->comp_info[c]);
    }
    // Scans passed since the last call are all charged at the current scan's size. A 16x16 4:2:0
    // picture has 4 + 1 + 1 = 6 blocks; after a full first scan, moving from scan 1 to 3 on luma
    // alone adds 4 * 2, and 14 exceeds the 12 that two passes allow.
    limit->scanBlocks += CurrentScanBlocks(cinfo) * uint64_t(cinfo->input_scan_number - limit->scansCounted);
    limit->scansCounted = cinfo->input_scan_number;
    if (limit->scanBlocks > limit->passes * std::max<uint64_t>(limit->pictureBlocks, 1)) {
      limit->trap->beyondScanLimit = true;
      std::longjmp(limit->trap->jump, 1);
    }
  }
  if (StopAsked(limit->stop)) {
    limit->trap->stopped = true;
    std::longjmp(limit->trap->jump, 1);
  }
  if (limit->then != nullptr) limit->then(cinfo, limit->context);
}

}  // namespace

jpeg_error_mgr* InstallTrap(JpegTrap* trap) {
  // Clearing comes first, since it would wipe the handlers set below. It wipes `jump` as well, so
  // setjmp has to follow this call.
  std::memset(trap, 0, sizeof *trap);
  jpeg_error_mgr* manager = jpeg_std_error(&trap->manager);
  manager->error_exit = ExitToTrap;
  manager->emit_message = CountWarning;
  manager->output_message = SayNothing;
  return manager;
}

DecodeStatus StatusOfTrap(const JpegTrap& trap, std::string* detail) {
  detail->clear();
  // The flags are looked at before the code, which stays 0 when the host itself ended the work.
  if (trap.beyondScanLimit) return DecodeStatus::BeyondScanLimit;
  if (trap.stopped) return DecodeStatus::Stopped;
  if (trap.tooManyWarnings) return DecodeStatus::Damaged;
  switch (trap.code) {
    case JERR_OUT_OF_MEMORY: return DecodeStatus::OutOfMemory;
    // Without backing store, the whole-image buffers of a progressive file beyond
    // max_memory_to_use end here.
    case JERR_NO_BACKING_STORE: return DecodeStatus::BeyondLimit;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return DecodeStatus::TooLarge;
    case JERR_BAD_PRECISION:
      *detail = std::to_string(trap.parameter) + "-bit JPEG";
      return DecodeStatus::Unsupported;
    // The parameter is the whole marker byte: 0xC7 & 3 is 3, lossless; 0xC5 & 3 is 1,
    // hierarchical.
    case JERR_SOF_UNSUPPORTED:
      // SOF3, 7, 11 and 15 are lossless; 5, 6, 13 and 14 hierarchical.
      *detail = (trap.parameter & 3) == 3 ? "lossless JPEG" : "hierarchical JPEG";
      return DecodeStatus::Unsupported;
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_NOTIMPL: return DecodeStatus::Unsupported;
    // Code 0 also lands here, as when OpenAndReadHeader returns false for an empty file.
    default: return DecodeStatus::Damaged;
  }
}

void SetMemoryDestination(j_compress_ptr cinfo, MemoryDestination* destination, std::vector<uint8_t>* bytes,
                          size_t initial) {
  bytes->resize(std::max<size_t>(initial, 4096));
  destination->bytes = bytes;
  destination->manager.init_destination = StartDestination;
  destination->manager.empty_output_buffer = GrowDestination;
  destination->manager.term_destination = EndDestination;
  // The library keeps only this pointer, so the destination and its vector must outlive the
  // compression.
  cinfo->dest = &destination->manager;
}

bool SetMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size) {
  // Refused without a library error, so the trap's code stays 0.
  if (size == 0 || size > 0xFFFFFFFFu) return false;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  return true;
}

bool OpenAndReadHeader(j_decompress_ptr cinfo, JpegTrap* trap, ScanLimit* scans, const uint8_t* file, size_t size,
                       const ImageLimits& limits) {
  jpeg_create_decompress(cinfo);
  // Leaves `then` null and the scan counts at 0; a caller sets `then` only afterwards, as
  // ReadCoefficients does.
  std::memset(scans, 0, sizeof *scans);
  scans->manager.progress_monitor = CheckScans;
  scans->trap = trap;
  scans->passes = ScanPassesAllowed(limits);
  scans->stop = limits.stop;
  JpegWalk walk;
  WalkJpeg(file, size, 0, &walk);
  if (JpegScanPasses(walk) > scans->passes) {
    // Set by hand, as nothing jumps here; StatusOfTrap then answers as it does when CheckScans
    // ends the decoding.
    trap->beyondScanLimit = true;
    return false;
  }
  const uint64_t maxMemory = limits.maxPixelBytes;
  cinfo->progress = &scans->manager;
  // A long, of 32 bits on Windows.
  if (maxMemory != 0) cinfo->mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(maxMemory, LONG_MAX));
  if (!SetMemorySource(cinfo, file, size)) return false;
  // TRUE demands an image: a file of tables alone is a fatal error, which jumps to the trap.
  return jpeg_read_header(cinfo, TRUE) == JPEG_HEADER_OK;
}
