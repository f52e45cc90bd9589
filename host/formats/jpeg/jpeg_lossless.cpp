// The coefficient interface behind lossless transforms (jpeg_read_coefficients,
// jpeg_write_coefficients), the touched blocks repainted and every symbol counted as the rows come
// out of the decoder. Every library call is in a function that holds nothing a longjmp would skip.
#include "host/formats/jpeg/jpeg_lossless.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "host/formats/jpeg/jpeg_decoder.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_library.h"
#include "host/formats/jpeg_markers.h"
#include "host/image/threads.h"

// The library's own Huffman table builder (part of its ABI since 6b), from symbol counts.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

namespace {

// How one component's samples lie over the picture's pixels.
struct Component {
  int index;    // 0 luma (or grey), 1 Cb, 2 Cr
  int fx, fy;   // pixels a sample, across and down
  int h, v;     // its sampling factors: blocks an MCU column, block rows an iMCU row
  JDIMENSION widthInBlocks, heightInBlocks;
  const JQUANT_TBL* table;
  std::vector<uint8_t> touched;  // by block, row by row
  std::vector<JBLOCKROW> rows;   // the library's block rows, held in memory
  // The library's array, padded to whole MCUs: every row of it, to clear before it is decoded.
  JDIMENSION paddedWidth, paddedHeight;
  std::vector<JBLOCKROW> paddedRows;
};

// The order of the entropy-coded blocks, whose DC each block's is coded against: one component
// block by block, or MCU by MCU with each component's blocks of it row by row. A restart
// marker every `restart` MCUs starts the DC again from 0.
struct ScanShape {
  bool single;
  JDIMENSION across, down;  // MCUs
  unsigned restart;         // 0: none
};

// How often each Huffman symbol occurs, by component: the library's own first pass counts them
// as well, but walks every coefficient with a branch each, and takes as long as the output.
struct SymbolCounts {
  long dc[MAX_COMPONENTS][257];
  long ac[MAX_COMPONENTS][257];
};

struct RowWork;

struct Transcoding {
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  JpegTrap trap;
  ScanLimit scans;
  jvirt_barray_ptr* coefficients;
  MemoryDestination out;
  unsigned restartInterval;  // of the input's first scan
  // The library's own request for a coefficient array, and the arrays it asked for: the
  // coefficient buffer's, one a component, known before jpeg_read_coefficients returns them.
  jvirt_barray_ptr (*request)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
  jvirt_barray_ptr arrays[MAX_COMPONENTS];
  JDIMENSION arrayWidth[MAX_COMPONENTS], arrayHeight[MAX_COMPONENTS];
  int requested;
  // The arrays, asked for without the library's clearing, are cleared by the workers ahead of
  // the decoder: its first touch of each new page costs as long as the decoding of it.
  bool clearedAhead;
  // Rows handed on while the rest is decoded: 0 undecided, 1 yes, -1 not for this file.
  int handing;
  JDIMENSION mapped;  // iMCU rows whose block rows are mapped
  std::vector<Component>* components;
  RowWork* work;
};

// The blocks of the decoded rows worked on while the decoder reads on: the touched blocks
// repainted, a piece of MCU columns at a time, then each iMCU row's symbols counted, in order,
// once it and the row before are repainted (a row's first DC is coded against the last before).
struct RowWork {
  const PaintedPicture* paint;
  const std::vector<Component>* components;
  const Component* full;
  ScanShape scan;
  bool count;               // a sequential output, whose tables come from these counts
  JDIMENSION rows;          // iMCU rows
  JDIMENSION pieceColumns;  // MCU columns a piece
  JDIMENSION pieces;        // a row
  std::vector<uint8_t>* held;
  std::mutex lock;
  std::condition_variable wake;
  unsigned helpers = 0;         // threads beside the decoder
  // The output's buffer, sized by a worker while the decoder reads: its new pages are touched
  // off the decoder's thread and before the writing.
  std::vector<uint8_t>* output = nullptr;
  size_t outputBytes = 0;
  bool clearing = false;        // the arrays' rows are to be cleared, iMCU row by iMCU row
  JDIMENSION nextClear = 0;
  std::vector<uint8_t> rowCleared;
  JDIMENSION cleared = 0;       // the iMCU rows cleared, all of them before it
  bool decoderWaits = false;
  std::condition_variable clearedWake;
  JDIMENSION decoded = 0;  // iMCU rows mapped, ready to work on
  size_t nextPiece = 0;    // row by row
  std::vector<JDIMENSION> piecesDone;
  JDIMENSION nextCount = 0;
  bool stop = false;  // the read failed: no more work
  bool restless = false;
  uint64_t reencoded = 0;
  std::vector<SymbolCounts> counts;  // one for each thread that works
};

// The library's request, with the coefficient arrays noted as they are asked for.
jvirt_barray_ptr RequestNoted(j_common_ptr common, int pool, boolean zero, JDIMENSION blocksPerRow, JDIMENSION rows,
                              JDIMENSION access) {
  auto* t = static_cast<Transcoding*>(common->client_data);
  const bool noted = t->requested < MAX_COMPONENTS && t->work != nullptr;
  jvirt_barray_ptr array = t->request(common, pool, noted ? FALSE : zero, blocksPerRow, rows, access);
  if (noted) {
    t->arrays[t->requested] = array;
    t->arrayWidth[t->requested] = blocksPerRow;
    t->arrayHeight[t->requested] = rows;
  }
  ++t->requested;
  return array;
}

bool ReadHeader(Transcoding* t, const uint8_t* file, size_t size, const ImageLimits& limits) {
  t->src.err = InstallTrap(&t->trap);
  t->dst.err = &t->trap.manager;
  if (setjmp(t->trap.jump)) return false;
  if (!OpenAndReadHeader(&t->src, &t->trap, &t->scans, file, size, limits)) return false;
  t->restartInterval = t->src.restart_interval;
  t->src.client_data = t;
  t->request = t->src.mem->request_virt_barray;
  t->src.mem->request_virt_barray = RequestNoted;
  return true;
}

// Block rows [first, last) of the iMCU rows, of every component, from the library's arrays,
// which it holds in memory (it has no backing store), so that blocks are worked on with no
// library call.
void MapRows(Transcoding* t, const jvirt_barray_ptr* arrays, JDIMENSION first, JDIMENSION last) {
  for (Component& c : *t->components) {
    const JDIMENSION end = std::min(last * JDIMENSION(c.v), c.heightInBlocks);
    for (JDIMENSION by = first * JDIMENSION(c.v); by < end; ++by) {
      c.rows[by] = (*t->src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&t->src), arrays[c.index], by, 1,
                                                     TRUE)[0];
    }
  }
}

void HandOn(RowWork* work, JDIMENSION decoded) noexcept {
  std::lock_guard<std::mutex> hold(work->lock);
  work->decoded = decoded;
  work->wake.notify_all();
}

void StartClearing(RowWork* work) noexcept {
  std::lock_guard<std::mutex> hold(work->lock);
  work->clearing = true;
  work->wake.notify_all();
}

void AwaitCleared(RowWork* work, JDIMENSION rows) noexcept {
  std::unique_lock<std::mutex> hold(work->lock);
  work->decoderWaits = true;
  work->clearedWake.wait(hold, [&] { return work->cleared >= rows || work->stop; });
  work->decoderWaits = false;
}

// Before the first row is decoded: the arrays asked for uncleared, as the components have them,
// are cleared by the workers; any other (or with no worker) here and now, as the library would.
void PrepareArrays(Transcoding* t) {
  std::vector<Component>& components = *t->components;
  bool known = t->work->helpers > 0 && t->requested == int(components.size());
  for (int i = 0; known && i < t->requested; ++i) {
    const Component& c = components[size_t(i)];
    known = t->arrayWidth[i] == c.paddedWidth && t->arrayHeight[i] == c.paddedHeight &&
            c.paddedHeight == t->src.total_iMCU_rows * JDIMENSION(c.v);
  }
  for (int i = 0; i < std::min(t->requested, MAX_COMPONENTS); ++i) {
    for (JDIMENSION by = 0; by < t->arrayHeight[i]; ++by) {
      JBLOCKROW row = (*t->src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&t->src), t->arrays[i], by, 1, TRUE)[0];
      if (known) {
        components[size_t(i)].paddedRows[by] = row;
      } else {
        std::memset(row, 0, size_t{t->arrayWidth[i]} * sizeof(JBLOCK));
      }
    }
  }
  t->clearedAhead = known;
  if (known) StartClearing(t->work);
}

// Whether the iMCU rows can be handed on as they come: a sequential file whose first scan
// holds every component holds no other (the library refuses another), the arrays are the
// coefficient buffer's and every table steps.
bool CanHandOn(Transcoding* t) {
  const jpeg_decompress_struct& src = t->src;
  if (t->work == nullptr || src.progressive_mode || src.comps_in_scan != src.num_components ||
      t->requested != src.num_components) {
    return false;
  }
  for (Component& c : *t->components) {
    c.table = src.comp_info[c.index].quant_table;
    if (c.table == nullptr || std::find(c.table->quantval, c.table->quantval + 64, 0) != c.table->quantval + 64) return false;
  }
  return true;
}

// Called by the decoder between iMCU rows: the rows finished are handed on.
void OnRows(j_decompress_ptr cinfo, void* context) {
  auto* t = static_cast<Transcoding*>(context);
  if (t->handing == 0) {
    PrepareArrays(t);
    t->handing = CanHandOn(t) ? 1 : -1;
  }
  // The rows the decoder may write next: a sequential scan's next iMCU row, or any.
  const JDIMENSION done = std::min(cinfo->input_iMCU_row, cinfo->total_iMCU_rows);
  if (t->clearedAhead) AwaitCleared(t->work, t->handing == 1 ? std::min(done + 1, cinfo->total_iMCU_rows) : cinfo->total_iMCU_rows);
  if (t->handing != 1 || cinfo->input_scan_number != 1) return;
  if (done <= t->mapped) return;
  MapRows(t, t->arrays, t->mapped, done);
  t->mapped = done;
  HandOn(t->work, done);
}

bool ReadCoefficients(Transcoding* t) {
  if (setjmp(t->trap.jump)) return false;
  t->scans.then = OnRows;
  t->scans.context = t;
  t->coefficients = jpeg_read_coefficients(&t->src);
  t->scans.then = nullptr;
  return t->coefficients != nullptr;
}

// The rows not handed on yet, from the arrays the library returned.
bool MapTheRest(Transcoding* t) {
  if (setjmp(t->trap.jump)) return false;
  MapRows(t, t->coefficients, t->mapped, t->src.total_iMCU_rows);
  t->mapped = t->src.total_iMCU_rows;
  return true;
}

// The value a frame pixel gives a component: JFIF's YCbCr of its colour.
double ComponentValue(const uint8_t* bgr, int index) {
  const double b = bgr[0], g = bgr[1], r = bgr[2];
  switch (index) {
    case 1: return 128 - 0.168735892 * r - 0.331264108 * g + 0.5 * b;
    case 2: return 128 + 0.5 * r - 0.418687589 * g - 0.081312411 * b;
    default: return 0.299 * r + 0.587 * g + 0.114 * b;
  }
}

const double kPi = 3.14159265358979323846;

// The orthonormal 8-point DCT's basis, C(u)/2 cos((2x + 1) u pi / 16), by [u][x], as the
// matrix of the forward transform (of the inverse transposed), each also transposed, so that
// the sums run along rows and side by side.
struct Basis {
  double m[2][8][8];   // [forward][output][input]
  double mt[2][8][8];  // [forward][input][output]
};
const Basis& BasisOf() {
  static const Basis basis = [] {
    Basis b{};
    for (int u = 0; u < 8; ++u) {
      for (int x = 0; x < 8; ++x) {
        const double v = (u == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * x + 1) * u * kPi / 16);
        b.m[1][u][x] = b.mt[1][x][u] = b.m[0][x][u] = b.mt[0][u][x] = v;
      }
    }
    return b;
  }();
  return basis;
}

// The transform's and the repainting's loops run a fixed count whatever the file holds: a
// fuzzer's tracing of their comparisons tells it nothing, and took half of the JPEG target's time.
#if defined(__clang__)
#define WAKUSEN_NOT_TRACED __attribute__((no_sanitize("coverage")))
#else
#define WAKUSEN_NOT_TRACED
#endif

// Samples (level shifted, by row) to coefficients, or back: a separable transform either way,
// each output summed over its inputs in order.
WAKUSEN_NOT_TRACED void Transform(const double in[64], double out[64], bool forward) {
  const Basis& b = BasisOf();
  const double(&m)[8][8] = b.m[forward ? 1 : 0];
  const double(&mt)[8][8] = b.mt[forward ? 1 : 0];
  double rows[64];
  for (int y = 0; y < 8; ++y) {
    double sum[8] = {};
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) sum[u] += mt[x][u] * in[y * 8 + x];
    }
    std::memcpy(rows + y * 8, sum, sizeof sum);
  }
  for (int v = 0; v < 8; ++v) {
    double sum[8] = {};
    for (int y = 0; y < 8; ++y) {
      for (int u = 0; u < 8; ++u) sum[u] += m[v][y] * rows[y * 8 + u];
    }
    std::memcpy(out + v * 8, sum, sizeof sum);
  }
}

// The block decoded as a decoder shows it, the frame mixed in by its cover of each sample, and
// transformed and quantised again with the file's own table.
WAKUSEN_NOT_TRACED void Repaint(const JCOEF* in, const double target[64], const double cover[64], const JQUANT_TBL& table, JCOEF* out) {
  double coefficients[64], samples[64];
  for (int k = 0; k < 64; ++k) coefficients[k] = double(in[k]) * table.quantval[k];
  Transform(coefficients, samples, false);
  for (int k = 0; k < 64; ++k) {
    const double shown = std::min(255.0, std::max(0.0, std::floor(samples[k] + 128 + 0.5)));
    samples[k] = cover[k] * target[k] + (1 - cover[k]) * shown - 128;
  }
  Transform(samples, coefficients, true);
  for (int k = 0; k < 64; ++k) {
    const double v = coefficients[k] / table.quantval[k];
    const double q = v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5);
    const double most = k == 0 ? 2047 : 1023;
    out[k] = static_cast<JCOEF>(std::min(most, std::max(-most, q)));
  }
}

bool SameBlock(const JCOEF* a, const JCOEF* b) { return std::memcmp(a, b, 64 * sizeof(JCOEF)) == 0; }

// A block of the full-resolution component (whose samples the frame covers wholly or not at all)
// repainted again and again until it no longer changes, so that framing a framed file changes
// nothing there: a block that alternates between two settles on the lower of them, which either
// reaches from the other. A block that finds no rest (samples the decoder must clip, of a
// hostile file) is left as it was.
enum class Rest { Held, Changed, Restless };
Rest RepaintToRest(JCOEF* block, const double target[64], const double cover[64], const JQUANT_TBL& table) {
  JCOEF before[64], now[64], next[64];
  std::memcpy(before, block, sizeof now);
  std::memcpy(now, block, sizeof now);
  for (int round = 0; round < 32; ++round) {
    Repaint(now, target, cover, table, next);
    bool settled = SameBlock(next, now);
    if (!settled && round > 0 && SameBlock(next, before)) {
      if (std::lexicographical_compare(next, next + 64, now, now + 64)) std::memcpy(now, next, sizeof now);
      settled = true;
    }
    if (settled) {
      const bool changed = !SameBlock(block, now);
      std::memcpy(block, now, sizeof now);
      return changed ? Rest::Changed : Rest::Held;
    }
    std::memcpy(before, now, sizeof now);
    std::memcpy(now, next, sizeof now);
  }
  return Rest::Restless;
}

// What the frame covers of each sample of block (bx, by) of a component, and its mean value there.
bool CoverOfBlock(const PaintedPicture& paint, const Component& c, JDIMENSION bx, JDIMENSION by, double target[64],
                  double cover[64]) {
  double sum[64] = {}, count[64] = {};
  const int64_t x0 = int64_t{bx} * 8 * c.fx, y0 = int64_t{by} * 8 * c.fy;
  const int64_t x1 = std::min<int64_t>(x0 + 8 * c.fx, paint.width), y1 = std::min<int64_t>(y0 + 8 * c.fy, paint.height);
  bool any = false;
  for (int64_t y = y0; y < y1; ++y) {
    const int j = int((y - y0) / c.fy);
    for (const PaintedRun& run : paint.rows[size_t(y)]) {
      const int64_t from = std::max<int64_t>(run.from, x0), to = std::min<int64_t>(run.to, x1 - 1);
      for (int64_t x = from; x <= to; ++x) {
        const int k = j * 8 + int((x - x0) / c.fx);
        sum[k] += ComponentValue(run.bgr, c.index);
        count[k] += 1;
        any = true;
      }
    }
  }
  for (int k = 0; k < 64; ++k) {
    // The pixels of the sample inside the picture.
    const int64_t sx = x0 + (k % 8) * c.fx, sy = y0 + (k / 8) * c.fy;
    const int64_t across = std::max<int64_t>(0, std::min<int64_t>(c.fx, paint.width - sx));
    const int64_t down = std::max<int64_t>(0, std::min<int64_t>(c.fy, paint.height - sy));
    const double area = double(across * down);
    cover[k] = count[k] > 0 ? count[k] / area : 0;
    target[k] = count[k] > 0 ? sum[k] / count[k] : 0;
  }
  return any;
}

// Marks the blocks of each component that a painted pixel falls in.
void MarkTouched(const PaintedPicture& paint, std::vector<Component>* components) {
  for (Component& c : *components) {
    c.touched.assign(size_t{c.widthInBlocks} * c.heightInBlocks, 0);
    for (size_t y = 0; y < paint.rows.size(); ++y) {
      const size_t by = y / size_t(c.fy) / 8;
      if (by >= c.heightInBlocks) continue;
      for (const PaintedRun& run : paint.rows[y]) {
        const size_t first = size_t(run.from) / size_t(c.fx) / 8;
        const size_t last = std::min<size_t>(size_t(run.to) / size_t(c.fx) / 8, c.widthInBlocks - 1);
        for (size_t bx = first; bx <= last; ++bx) c.touched[by * c.widthInBlocks + bx] = 1;
      }
    }
  }
}

// Whether every block of the full-resolution component that the frame touches within the pixels
// of block (bx, by) of `c` holds the frame already.
bool FrameHeld(const Component& full, const std::vector<uint8_t>& held, const Component& c, JDIMENSION bx, JDIMENSION by) {
  for (JDIMENSION y = by * JDIMENSION(c.fy); y < (by + 1) * JDIMENSION(c.fy) && y < full.heightInBlocks; ++y) {
    for (JDIMENSION x = bx * JDIMENSION(c.fx); x < (bx + 1) * JDIMENSION(c.fx) && x < full.widthInBlocks; ++x) {
      const size_t at = size_t{y} * full.widthInBlocks + x;
      if (full.touched[at] && !held[at]) return false;
    }
  }
  return true;
}


// Touched block (bx, by) of `c` repainted. The full-resolution component's blocks are brought to
// rest, and `held` notes those at rest already; the others', whose samples the frame may cover
// in part, are repainted where the frame is not held yet: a partly covered sample mixed once
// stays as it is, since framing again finds the frame held.
struct RepaintTally {
  uint64_t reencoded = 0;
  bool restless = false;
};
void RepaintBlock(const PaintedPicture& paint, const Component& c, const Component& full, JDIMENSION bx, JDIMENSION by,
                  std::vector<uint8_t>* held, RepaintTally* tally) {
  double target[64], cover[64];
  if (!CoverOfBlock(paint, c, bx, by, target, cover)) return;
  JCOEF* block = c.rows[by][bx];
  if (&c == &full) {
    const Rest rest = RepaintToRest(block, target, cover, *c.table);
    tally->restless = tally->restless || rest == Rest::Restless;
    (*held)[size_t{by} * c.widthInBlocks + bx] = rest == Rest::Held ? 1 : 0;
    tally->reencoded += rest == Rest::Changed;
  } else if (!FrameHeld(full, *held, c, bx, by)) {
    JCOEF repainted[64];
    Repaint(block, target, cover, *c.table, repainted);
    tally->reencoded += !SameBlock(repainted, block);
    std::memcpy(block, repainted, sizeof repainted);
  }
}

// The touched blocks of one piece of an iMCU row: the full-resolution component's first, whose
// blocks the others' within the same MCUs look at.
void RepaintPiece(const RowWork& w, JDIMENSION row, JDIMENSION piece, RepaintTally* tally) {
  for (int pass = 0; pass < 2; ++pass) {
    for (const Component& c : *w.components) {
      if ((&c == w.full) != (pass == 0)) continue;
      const JDIMENSION rowEnd = std::min((row + 1) * JDIMENSION(c.v), c.heightInBlocks);
      const JDIMENSION first = piece * w.pieceColumns * JDIMENSION(c.h);
      const JDIMENSION last = std::min((piece + 1) * w.pieceColumns * JDIMENSION(c.h), c.widthInBlocks);
      for (JDIMENSION by = row * JDIMENSION(c.v); by < rowEnd; ++by) {
        for (JDIMENSION bx = first; bx < last && !tally->restless; ++bx) {
          if (c.touched[size_t{by} * c.widthInBlocks + bx]) RepaintBlock(*w.paint, c, *w.full, bx, by, w.held, tally);
        }
      }
    }
  }
}

// The bits of |v|'s magnitude: its symbol's size category.
int BitsOf(int v) {
  const unsigned magnitude = static_cast<unsigned>(v < 0 ? -v : v);
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// The zero runs between the nonzero coefficients come from a mask of them in zigzag order, made
// without a branch: at high qualities whether a coefficient is zero is a coin's toss.
void CountAc(const JCOEF* block, long* ac) {
  uint64_t nonzero = 0;
  for (int k = 1; k < 64; ++k) nonzero |= uint64_t{block[kJpegZigzag[k]] != 0} << k;
  int last = 0;
  while (nonzero != 0) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    for (; run > 15; run -= 16) ++ac[0xF0];
    ++ac[(run << 4) + BitsOf(block[kJpegZigzag[k]])];
    last = k;
  }
  if (last != 63) ++ac[0x00];
}

bool RestartsAt(const ScanShape& scan, uint64_t mcu) { return scan.restart != 0 && mcu % scan.restart == 0; }

// The symbols of `c` in MCU rows [first, last), in coding order. Blocks past the picture's edge
// are coded as copies of the DC before them with no AC, a difference of 0 and an end of block
// each, which are counted for the whole scan elsewhere; they leave the DC where it was.
void CountRows(const ScanShape& scan, const Component& c, JDIMENSION first, JDIMENSION last, long* dc, long* ac) {
  const JDIMENSION w = scan.single ? 1 : JDIMENSION(c.h), h = scan.single ? 1 : JDIMENSION(c.v);
  // The DC coded last before the first row: the last block of the MCU before it.
  int previous = 0;
  if (first > 0 && !RestartsAt(scan, uint64_t{first} * scan.across)) {
    const JDIMENSION by = std::min(first * h - 1, c.heightInBlocks - 1);
    const JDIMENSION bx = std::min(scan.across * w - 1, c.widthInBlocks - 1);
    previous = c.rows[by][bx][0];
  }
  for (JDIMENSION my = first; my < last; ++my) {
    for (JDIMENSION mx = 0; mx < scan.across; ++mx) {
      if (RestartsAt(scan, uint64_t{my} * scan.across + mx)) previous = 0;
      for (JDIMENSION y = 0; y < h && my * h + y < c.heightInBlocks; ++y) {
        for (JDIMENSION x = 0; x < w && mx * w + x < c.widthInBlocks; ++x) {
          const JCOEF* b = c.rows[my * h + y][mx * w + x];
          ++dc[BitsOf(b[0] - previous)];
          previous = b[0];
          CountAc(b, ac);
        }
      }
    }
  }
}

// The MCU rows of iMCU row `row`: one, or a single component's block rows of it.
void CountRow(const RowWork& w, JDIMENSION row, SymbolCounts* counts) {
  for (const Component& c : *w.components) {
    const JDIMENSION first = w.scan.single ? row * JDIMENSION(c.v) : row;
    const JDIMENSION last = w.scan.single ? std::min(first + JDIMENSION(c.v), w.scan.down) : row + 1;
    CountRows(w.scan, c, first, last, counts->dc[c.index], counts->ac[c.index]);
  }
}

bool Repainted(const RowWork& w, JDIMENSION row) { return w.piecesDone[row] == w.pieces; }

void ClearRow(const RowWork& w, JDIMENSION row) {
  for (const Component& c : *w.components) {
    for (JDIMENSION by = row * JDIMENSION(c.v); by < (row + 1) * JDIMENSION(c.v); ++by) {
      std::memset(c.paddedRows[by], 0, size_t{c.paddedWidth} * sizeof(JBLOCK));
    }
  }
}

// One thread's share of the work, until none is left to take (or the read failed): rows to clear
// first, which the decoder waits for, even once a block found no rest.
void WorkOnRows(RowWork* w, SymbolCounts* counts) {
  std::unique_lock<std::mutex> hold(w->lock);
  while (!w->stop) {
    if (w->output != nullptr) {
      std::vector<uint8_t>* output = w->output;
      w->output = nullptr;
      hold.unlock();
      try {
        output->resize(w->outputBytes);
      } catch (const std::bad_alloc&) {
        // The writing asks again, and fails there.
      }
      hold.lock();
      continue;
    }
    if (w->clearing && w->nextClear < w->rows) {
      const JDIMENSION row = w->nextClear++;
      hold.unlock();
      ClearRow(*w, row);
      hold.lock();
      w->rowCleared[row] = 1;
      const JDIMENSION before = w->cleared;
      while (w->cleared < w->rows && w->rowCleared[w->cleared]) ++w->cleared;
      if (w->cleared != before && w->decoderWaits) w->clearedWake.notify_one();
      continue;
    }
    const bool clearingTaken = !w->clearing || w->nextClear == w->rows;
    if (w->restless) {
      if (clearingTaken) break;
      w->wake.wait(hold);
      continue;
    }
    const JDIMENSION r = w->nextCount;
    if (w->count && r < w->decoded && Repainted(*w, r) && (r == 0 || Repainted(*w, r - 1))) {
      ++w->nextCount;
      hold.unlock();
      CountRow(*w, r, counts);
      hold.lock();
      continue;
    }
    if (w->nextPiece < size_t{w->decoded} * w->pieces) {
      const size_t piece = w->nextPiece++;
      const JDIMENSION row = JDIMENSION(piece / w->pieces);
      hold.unlock();
      RepaintTally tally;
      RepaintPiece(*w, row, JDIMENSION(piece % w->pieces), &tally);
      hold.lock();
      w->reencoded += tally.reencoded;
      w->restless = w->restless || tally.restless;
      // A row repainted may let a count start; the last piece taken lets the others end.
      if (++w->piecesDone[row] == w->pieces || w->restless) w->wake.notify_all();
      continue;
    }
    const bool allTaken = w->nextPiece == size_t{w->rows} * w->pieces && (!w->count || w->nextCount == w->rows);
    if (allTaken && clearingTaken) break;
    w->wake.wait(hold);
  }
  w->wake.notify_all();
}

// The threads that work on the rows beside the decoder; joined however the framing ends.
struct Crew {
  RowWork* work;
  std::vector<std::thread> threads;
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(work->lock);
      work->stop = true;
      work->wake.notify_all();
      work->clearedWake.notify_all();
    }
    Join();
  }
  void Join() {
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
  ~Crew() { Stop(); }
};

void StartCrew(Crew* crew, unsigned helpers) {
  crew->threads.reserve(helpers);  // before any starts: a thread left unjoined ends the process
  for (unsigned i = 0; i < helpers; ++i) {
    try {
      crew->threads.emplace_back(WorkOnRows, crew->work, &crew->work->counts[i + 1]);
    } catch (const std::system_error&) {
      break;  // the threads to be had, and this one once the read is over
    }
  }
}

// The counts by Huffman table, as the output's components use them, with the blocks past the
// picture's edge of an interleaved scan.
void CountsByTable(const RowWork& w, const jpeg_compress_struct& dst, long dc[NUM_HUFF_TBLS][257],
                   long ac[NUM_HUFF_TBLS][257]) {
  std::memset(dc, 0, sizeof(long) * NUM_HUFF_TBLS * 257);
  std::memset(ac, 0, sizeof(long) * NUM_HUFF_TBLS * 257);
  for (const Component& c : *w.components) {
    long* tableDc = dc[dst.comp_info[c.index].dc_tbl_no];
    long* tableAc = ac[dst.comp_info[c.index].ac_tbl_no];
    for (const SymbolCounts& counts : w.counts) {
      for (size_t k = 0; k < 257; ++k) tableDc[k] += counts.dc[c.index][k], tableAc[k] += counts.ac[c.index][k];
    }
    if (!w.scan.single) {
      const uint64_t coded = uint64_t{w.scan.across} * w.scan.down * unsigned(c.h) * unsigned(c.v);
      const long dummies = static_cast<long>(coded - uint64_t{c.widthInBlocks} * c.heightInBlocks);
      tableDc[0] += dummies;
      tableAc[0x00] += dummies;
    }
  }
}

bool StartWriting(Transcoding* t, size_t likely, std::vector<uint8_t>* out) {
  if (setjmp(t->trap.jump)) return false;
  jpeg_create_compress(&t->dst);
  SetMemoryDestination(&t->dst, &t->out, out, likely);
  jpeg_copy_critical_parameters(&t->src, &t->dst);
  t->dst.restart_interval = t->restartInterval;
  return true;
}

// A sequential file's Huffman tables come from `work`'s counts; a progressive file's are the
// library's.
bool WriteCoefficients(Transcoding* t, const std::vector<std::vector<uint8_t>>& segments, const RowWork& work) {
  if (setjmp(t->trap.jump)) return false;
  if (t->src.progressive_mode) {
    jpeg_simple_progression(&t->dst);
    t->dst.optimize_coding = TRUE;
  } else {
    // Optimal tables from counts of our own, written in the library's one pass.
    long dc[NUM_HUFF_TBLS][257], ac[NUM_HUFF_TBLS][257];
    CountsByTable(work, t->dst, dc, ac);
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
      if (t->dst.dc_huff_tbl_ptrs[i] != nullptr) jpeg_gen_optimal_table(&t->dst, t->dst.dc_huff_tbl_ptrs[i], dc[i]);
      if (t->dst.ac_huff_tbl_ptrs[i] != nullptr) jpeg_gen_optimal_table(&t->dst, t->dst.ac_huff_tbl_ptrs[i], ac[i]);
    }
    t->dst.optimize_coding = FALSE;
  }
  // The input's own segments hold its JFIF and Adobe segments, or it had none.
  t->dst.write_JFIF_header = FALSE;
  t->dst.write_Adobe_marker = FALSE;
  jpeg_write_coefficients(&t->dst, t->coefficients);
  for (const std::vector<uint8_t>& s : segments) {
    jpeg_write_marker(&t->dst, s[1], s.data() + 4, static_cast<unsigned int>(s.size() - 4));
  }
  jpeg_finish_compress(&t->dst);
  return true;
}

bool WholeSegments(const std::vector<std::vector<uint8_t>>& segments) {
  return std::all_of(segments.begin(), segments.end(), [](const std::vector<uint8_t>& s) {
    return s.size() >= 4 && s.size() <= 0xFFFF + 2 && s[0] == 0xFF && IsCarriedMarker(s[1]) &&
           (size_t(s[2]) << 8 | s[3]) == s.size() - 2;
  });
}

// The components as painting sees them; false when the coding allows no repainting here.
bool PlanComponents(const jpeg_decompress_struct& src, const PaintedPicture& paint, std::vector<Component>* components) {
  const bool ycc = src.jpeg_color_space == JCS_YCbCr && src.num_components == 3;
  const bool grey = src.jpeg_color_space == JCS_GRAYSCALE && src.num_components == 1 && paint.grey;
  if (!ycc && !grey) return false;
  if (int64_t{paint.width} != src.image_width || int64_t{paint.height} != src.image_height) return false;
  for (int i = 0; i < src.num_components; ++i) {
    const jpeg_component_info& info = src.comp_info[i];
    if (src.max_h_samp_factor % info.h_samp_factor != 0 || src.max_v_samp_factor % info.v_samp_factor != 0) return false;
    const JDIMENSION h = JDIMENSION(info.h_samp_factor), v = JDIMENSION(info.v_samp_factor);
    const JDIMENSION paddedWidth = (info.width_in_blocks + h - 1) / h * h, paddedHeight = (info.height_in_blocks + v - 1) / v * v;
    components->push_back({i, src.max_h_samp_factor / info.h_samp_factor, src.max_v_samp_factor / info.v_samp_factor,
                           info.h_samp_factor, info.v_samp_factor, info.width_in_blocks, info.height_in_blocks, nullptr,
                           std::vector<uint8_t>(), std::vector<JBLOCKROW>(info.height_in_blocks, nullptr), paddedWidth,
                           paddedHeight, std::vector<JBLOCKROW>(paddedHeight, nullptr)});
  }
  return true;
}

ScanShape ShapeOf(const jpeg_decompress_struct& src, const std::vector<Component>& components, unsigned restart) {
  ScanShape scan;
  scan.single = src.num_components == 1;
  scan.across = scan.single ? components[0].widthInBlocks
                            : (src.image_width + 8 * src.max_h_samp_factor - 1) / (8 * src.max_h_samp_factor);
  scan.down = scan.single ? components[0].heightInBlocks
                          : (src.image_height + 8 * src.max_v_samp_factor - 1) / (8 * src.max_v_samp_factor);
  scan.restart = restart;
  return scan;
}

// MCU columns a piece of repainting: a frame's bar across the picture is shared out among the
// threads, a side's few blocks a row take one piece.
const JDIMENSION kPieceColumns = 16;

DecodeStatus FrameHeaderRead(Transcoding* t, size_t size, const ImageLimits& limits, const PaintedPicture& paint,
                           const std::vector<std::vector<uint8_t>>& segments, unsigned threads, std::vector<uint8_t>* out,
                           CoefficientFraming* framing) {
  std::string detail;
  std::vector<Component> components;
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
  const auto full = std::find_if(components.begin(), components.end(), [](const Component& c) { return c.fx == 1 && c.fy == 1; });
  if (full == components.end()) return DecodeStatus::Unsupported;
  std::vector<uint8_t> held(full->touched.size(), 0);

  RowWork work;
  work.paint = &paint;
  work.components = &components;
  work.full = &*full;
  work.scan = ShapeOf(t->src, components, t->restartInterval);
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
  Crew crew{&work, {}};
  StartCrew(&crew, threads - 1);
  work.helpers = unsigned(crew.threads.size());
  if (!ReadCoefficients(t)) return StatusOfTrap(t->trap, &detail);
  framing->warnings = t->trap.warnings;
  // Rows handed on from other arrays than the library's buffer: not the file's coefficients.
  if (t->handing == 1 && !std::equal(t->arrays, t->arrays + components.size(), t->coefficients)) return DecodeStatus::Unsupported;
  for (Component& c : components) {
    // Handed on, the workers hold the same table already.
    if (c.table != t->src.comp_info[c.index].quant_table) c.table = t->src.comp_info[c.index].quant_table;
    if (c.table == nullptr) return DecodeStatus::Damaged;
    // A zero step, which the library reads but no encoder writes, makes the block's samples
    // forget those coefficients: such a file is encoded whole.
    if (std::find(c.table->quantval, c.table->quantval + 64, 0) != c.table->quantval + 64) return DecodeStatus::Unsupported;
    framing->blocks += uint64_t{c.widthInBlocks} * c.heightInBlocks;
  }
  if (!MapTheRest(t)) return StatusOfTrap(t->trap, &detail);
  HandOn(&work, work.rows);
  WorkOnRows(&work, &work.counts[0]);
  crew.Join();
  if (work.restless) return DecodeStatus::Unsupported;  // a block found no rest: encoded whole instead
  framing->reencoded = work.reencoded;
  if (!StartWriting(t, likely, out)) return StatusOfTrap(t->trap, &detail);
  if (!WriteCoefficients(t, segments, work)) return StatusOfTrap(t->trap, &detail);
  return DecodeStatus::Decoded;
}

}  // namespace

DecodeStatus FrameJpegCoefficients(const uint8_t* file, size_t size, const ImageLimits& limits,
                                 const PaintedPicture& paint, const std::vector<std::vector<uint8_t>>& segments,
                                 unsigned threads, std::vector<uint8_t>* out, CoefficientFraming* framing) {
  out->clear();
  *framing = CoefficientFraming{};
  if (!WholeSegments(segments)) return DecodeStatus::Damaged;
  Transcoding t;
  std::memset(&t, 0, sizeof t);
  DecodeStatus status;
  try {
    std::string detail;
    status = ReadHeader(&t, file, size, limits) ? FrameHeaderRead(&t, size, limits, paint, segments, threads, out, framing)
                                                              : StatusOfTrap(t.trap, &detail);
  } catch (const std::bad_alloc&) {
    status = DecodeStatus::OutOfMemory;
  }
  jpeg_destroy_compress(&t.dst);
  jpeg_destroy_decompress(&t.src);
  if (status != DecodeStatus::Decoded) out->clear();
  return status;
}
