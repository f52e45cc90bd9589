// The framing in the coefficients planned and run: the components and the blocks the frame
// touches, the row work and its threads beside the reading, then the writing.
#include "host/formats/jpeg/jpeg_coefficient_framing.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/formats/jpeg/jpeg_coefficient_reading.h"
#include "host/formats/jpeg/jpeg_coefficient_writing.h"
#include "host/formats/jpeg/jpeg_decoder.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/image/threads.h"

namespace {

// MCU columns a piece of repainting: a frame's bar across the picture is shared out among the
// threads, a side's few blocks a row take one piece.
const JDIMENSION kPieceColumns = 16;

DecodeStatus FrameHeaderRead(CoefficientTranscoding* t, size_t size, const ImageLimits& limits,
                             const PaintedPicture& paint, const std::vector<std::vector<uint8_t>>& segments,
                             unsigned threads, std::vector<uint8_t>* out, CoefficientFraming* framing) {
  std::string detail;
  std::vector<CoefficientComponent> components;
  if (!PlanComponents(t->src, paint, &components)) return DecodeStatus::Unsupported;
  JpegInfo info;
  info.components = t->src.num_components;
  info.arithmetic = t->src.arith_code != 0;
  const SampleLayout layout = info.components == 1 ? SampleLayout::Grey8 : SampleLayout::Bgr8;
  const uint64_t pixelBytes = uint64_t{t->src.image_width} * t->src.image_height * BytesPerPixelOf(layout);
  switch (CheckClaim(pixelBytes, size, JpegMostBytesPerByte(info, layout), limits)) {
    case ClaimVerdict::BeyondFile: return DecodeStatus::BeyondFile;
    case ClaimVerdict::BeyondLimit: return DecodeStatus::BeyondLimit;
    default: break;
  }
  MarkTouched(paint, &components);
  const auto full = std::find_if(components.begin(), components.end(),
                                 [](const CoefficientComponent& c) { return c.fx == 1 && c.fy == 1; });
  if (full == components.end()) return DecodeStatus::Unsupported;
  std::vector<uint8_t> held(full->touched.size(), 0);

  RowWork work;
  work.paint = &paint;
  work.components = &components;
  work.full = &*full;
  work.scan = ScanShapeOf(t->src, components, t->restartInterval);
  work.count = !t->src.progressive_mode;
  work.rows = t->src.total_iMCU_rows;
  // A thread and its counts for each band of iMCU rows at most.
  threads = ThreadsForBands(threads, work.rows);
  work.pieceColumns = kPieceColumns;
  const JDIMENSION mcusAcross = (full->widthInBlocks + JDIMENSION(full->h) - 1) / JDIMENSION(full->h);
  work.pieces = (mcusAcross + kPieceColumns - 1) / kPieceColumns;
  work.held = &held;
  work.piecesDone.assign(work.rows, 0);
  work.rowCleared.assign(work.rows, 0);
  work.counts.resize(threads);
  for (SymbolCounts& counts : work.counts) std::memset(&counts, 0, sizeof counts);
  t->components = &components;
  t->work = &work;

  // About the input's size: a buffer grown by copying takes new pages each time.
  const size_t likely = size + size / 8 + 65536;
  work.output = out;
  work.outputBytes = likely;
  RowCrew crew{&work, {}};
  StartCrew(&crew, threads - 1);
  work.helpers = unsigned(crew.threads.size());
  if (!ReadCoefficients(t)) return StatusOfTrap(t->trap, &detail);
  framing->warnings = t->trap.warnings;
  // Rows handed on from other arrays than the library's buffer: not the file's coefficients.
  if (t->handing == 1 && !std::equal(t->arrays, t->arrays + components.size(), t->coefficients))
    return DecodeStatus::Unsupported;
  for (CoefficientComponent& c : components) {
    // Handed on, the workers hold the same table already.
    if (c.table != t->src.comp_info[c.index].quant_table) c.table = t->src.comp_info[c.index].quant_table;
    if (c.table == nullptr) return DecodeStatus::Damaged;
    // A zero step, which the library reads but no encoder writes, makes the block's samples
    // forget those coefficients: such a file is encoded whole.
    if (std::find(c.table->quantval, c.table->quantval + 64, 0) != c.table->quantval + 64)
      return DecodeStatus::Unsupported;
    framing->blocks += uint64_t{c.widthInBlocks} * c.heightInBlocks;
  }
  if (!MapTheRest(t)) return StatusOfTrap(t->trap, &detail);
  HandOn(&work, work.rows);
  WorkOnRows(&work, &work.counts[0]);
  crew.Join();
  if (work.restless) return DecodeStatus::Unsupported;  // a block found no rest: encoded whole instead
  framing->reencoded = work.reencoded;
  if (!StartWriting(t, likely, out)) return StatusOfTrap(t->trap, &detail);
  if (!WriteCoefficients(t, segments, work.scan, work.counts)) return StatusOfTrap(t->trap, &detail);
  return DecodeStatus::Decoded;
}

}  // namespace

DecodeStatus FrameJpegCoefficients(const uint8_t* file, size_t size, const ImageLimits& limits,
                                   const PaintedPicture& paint, const std::vector<std::vector<uint8_t>>& segments,
                                   unsigned threads, std::vector<uint8_t>* out, CoefficientFraming* framing) {
  out->clear();
  *framing = CoefficientFraming{};
  if (!WholeSegments(segments)) return DecodeStatus::Damaged;
  CoefficientTranscoding t;
  std::memset(&t, 0, sizeof t);
  DecodeStatus status;
  try {
    std::string detail;
    status = ReadCoefficientHeader(&t, file, size, limits)
                 ? FrameHeaderRead(&t, size, limits, paint, segments, threads, out, framing)
                 : StatusOfTrap(t.trap, &detail);
  } catch (const std::bad_alloc&) {
    status = DecodeStatus::OutOfMemory;
  }
  jpeg_destroy_compress(&t.dst);
  jpeg_destroy_decompress(&t.src);
  if (status != DecodeStatus::Decoded) out->clear();
  return status;
}
