// The coefficient interface behind lossless transforms (jpeg_read_coefficients,
// jpeg_write_coefficients), with the touched blocks repainted in between. Every library call is
// in a function that holds nothing a longjmp would skip.
#include "host/formats/jpeg/jpeg_lossless.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "host/formats/jpeg/jpeg_decoder.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_library.h"
#include "host/formats/jpeg/jpeg_markers.h"

// The library's own Huffman table builder (part of its ABI since 6b), from symbol counts.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

namespace {

struct Transcoding {
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  JpegTrap trap;  // both structs report into it
  ScanLimit scans;
  jvirt_barray_ptr* coefficients;
  MemoryDestination out;
};

// How one component's samples lie over the picture's pixels.
struct Component {
  int index;    // 0 luma (or grey), 1 Cb, 2 Cr
  int fx, fy;   // pixels a sample, across and down
  JDIMENSION widthInBlocks, heightInBlocks;
  const JQUANT_TBL* table;
  std::vector<uint8_t> touched;  // by block, row by row
  std::vector<JBLOCKROW> rows;   // the library's block rows, held in memory
};

// Runs work(first, last) over [0, count) in slices side by side, at most `threads` of them.
template <typename Work>
void InSlices(size_t count, unsigned threads, Work work) {
  const size_t slices = std::max<size_t>(1, std::min<size_t>(threads, count / 4 + 1));
  std::vector<std::thread> running;
  running.reserve(slices);  // before any thread starts: a thread left unjoined ends the process
  for (size_t i = 1; i < slices; ++i) {
    const size_t first = count * i / slices, last = count * (i + 1) / slices;
    try {
      running.emplace_back(work, first, last);
    } catch (const std::system_error&) {
      work(first, last);  // no thread to be had: here, then
    }
  }
  work(size_t{0}, count / slices);
  for (std::thread& t : running) t.join();
}

bool ReadHeader(Transcoding* t, const uint8_t* file, size_t size, uint64_t maxMemory) {
  t->src.err = InstallTrap(&t->trap);
  t->dst.err = &t->trap.manager;
  if (setjmp(t->trap.jump)) return false;
  return OpenAndReadHeader(&t->src, &t->trap, &t->scans, file, size, maxMemory);
}

bool ReadCoefficients(Transcoding* t) {
  if (setjmp(t->trap.jump)) return false;
  t->coefficients = jpeg_read_coefficients(&t->src);
  return t->coefficients != nullptr;
}

// Every block row of each component, whose arrays the library holds in memory (it has no backing
// store), so that the blocks are worked on with no library call.
bool MapBlockRows(Transcoding* t, Component* components, int count) {
  if (setjmp(t->trap.jump)) return false;
  for (int ci = 0; ci < count; ++ci) {
    Component& c = components[ci];
    for (JDIMENSION by = 0; by < c.heightInBlocks; ++by) {
      c.rows[by] = (*t->src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&t->src), t->coefficients[c.index],
                                                     by, 1, TRUE)[0];
    }
  }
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

// The orthonormal 8-point DCT's basis, C(u)/2 cos((2x + 1) u pi / 16), by [u][x].
const double (&Basis())[8][8] {
  static const struct Table {
    double v[8][8];
    Table() : v() {
      for (int u = 0; u < 8; ++u) {
        for (int x = 0; x < 8; ++x) v[u][x] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * x + 1) * u * kPi / 16);
      }
    }
  } table;
  return table.v;
}

// Samples (level shifted, by row) to coefficients, or back: a separable transform either way.
void Transform(const double in[64], double out[64], bool forward) {
  const auto& b = Basis();
  double rows[64];
  for (int y = 0; y < 8; ++y) {
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += forward ? b[u][x] * in[y * 8 + x] : b[x][u] * in[y * 8 + x];
      rows[y * 8 + u] = s;
    }
  }
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += forward ? b[v][y] * rows[y * 8 + u] : b[y][v] * rows[y * 8 + u];
      out[v * 8 + u] = s;
    }
  }
}

// The block decoded as a decoder shows it, the frame mixed in by its cover of each sample, and
// transformed and quantised again with the file's own table.
void Repaint(const JCOEF* in, const double target[64], const double cover[64], const JQUANT_TBL& table, JCOEF* out) {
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

// The touched blocks [first, last) of `c` (in `blocks`, as row x width + column). The full-resolution component's are
// brought to rest, and `held` notes those at rest already; the others', whose samples the frame
// may cover in part, are repainted where the frame is not held yet: a partly covered sample mixed
// once stays as it is, since framing again finds the frame held.
struct RepaintTally {
  uint64_t reencoded = 0;
  bool restless = false;
};
void RepaintBlocks(const PaintedPicture& paint, const Component& c, const Component& full, bool isFull,
                   const std::vector<size_t>& blocks, size_t first, size_t last, std::vector<uint8_t>* held,
                   RepaintTally* tally) {
  for (size_t i = first; i < last && !tally->restless; ++i) {
    const JDIMENSION by = JDIMENSION(blocks[i] / c.widthInBlocks), bx = JDIMENSION(blocks[i] % c.widthInBlocks);
    double target[64], cover[64];
    if (!CoverOfBlock(paint, c, bx, by, target, cover)) continue;
    JCOEF* block = c.rows[by][bx];
    if (isFull) {
      const Rest rest = RepaintToRest(block, target, cover, *c.table);
      tally->restless = tally->restless || rest == Rest::Restless;
      (*held)[blocks[i]] = rest == Rest::Held ? 1 : 0;
      tally->reencoded += rest == Rest::Changed;
    } else if (!FrameHeld(full, *held, c, bx, by)) {
      JCOEF repainted[64];
      Repaint(block, target, cover, *c.table, repainted);
      tally->reencoded += !SameBlock(repainted, block);
      std::memcpy(block, repainted, sizeof repainted);
    }
  }
}

// The full-resolution component first, then the others; false when a block found no rest.
bool RepaintTouched(const PaintedPicture& paint, const std::vector<Component>& components, const Component& full,
                    unsigned threads, std::vector<uint8_t>* held, uint64_t* reencoded) {
  std::vector<const Component*> order = {&full};
  for (const Component& c : components) {
    if (&c != &full) order.push_back(&c);
  }
  for (const Component* c : order) {
    std::vector<size_t> blocks;
    for (size_t i = 0; i < c->touched.size(); ++i) {
      if (c->touched[i]) blocks.push_back(i);
    }
    std::vector<RepaintTally> tallies(threads + 1);
    std::atomic<unsigned> slice{0};
    InSlices(blocks.size(), threads, [&](size_t first, size_t last) {
      RepaintBlocks(paint, *c, full, c == &full, blocks, first, last, held, &tallies[slice++]);
    });
    for (const RepaintTally& tally : tallies) {
      if (tally.restless) return false;
      *reencoded += tally.reencoded;
    }
  }
  return true;
}

// How often each Huffman symbol occurs in one sequential scan of all components, counted as the
// library's own first pass counts it, but from the coefficients held already and without its
// per-coefficient branches: the library's pass takes as long as the whole output.
struct SymbolCounts {
  long dc[NUM_HUFF_TBLS][257];
  long ac[NUM_HUFF_TBLS][257];
};

int BitsOf(int v) {
  unsigned magnitude = static_cast<unsigned>(v < 0 ? -v : v);
  int bits = 0;
  while (magnitude != 0) ++bits, magnitude >>= 1;
  return bits;
}

void CountAc(const JCOEF* block, long* ac) {
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = block[kJpegZigzag[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    for (; run > 15; run -= 16) ++ac[0xF0];
    ++ac[(run << 4) + BitsOf(v)];
    run = 0;
  }
  if (run > 0) ++ac[0x00];
}

// The symbols of one sequential scan (for one component, row by row; otherwise MCU by MCU, each
// component's blocks of it row by row), counted in slices of MCU rows side by side: a slice
// starts from the DC of the block coded last before it. Blocks past the picture's edge are coded
// as copies of the DC before them with no AC: a difference of 0 and an end of block each. The
// counts are the library's own, so that its tables are.
struct ScanShape {
  bool single;
  JDIMENSION across, down;  // MCUs
};

// Calls visit(block) for the blocks of `c` inside the picture in MCU rows [first, last), in order.
template <typename Visit>
void InCodingOrder(const jpeg_decompress_struct& src, const ScanShape& scan, const Component& c, JDIMENSION first,
                   JDIMENSION last, Visit visit) {
  const int w = scan.single ? 1 : src.comp_info[c.index].h_samp_factor;
  const int h = scan.single ? 1 : src.comp_info[c.index].v_samp_factor;
  for (JDIMENSION my = first; my < last; ++my) {
    for (JDIMENSION mx = 0; mx < scan.across; ++mx) {
      for (int y = 0; y < h; ++y) {
        const JDIMENSION by = my * JDIMENSION(h) + JDIMENSION(y);
        if (by >= c.heightInBlocks) break;
        for (int x = 0; x < w; ++x) {
          const JDIMENSION bx = mx * JDIMENSION(w) + JDIMENSION(x);
          if (bx < c.widthInBlocks) visit(c.rows[by][bx]);
        }
      }
    }
  }
}

void CountSymbols(const jpeg_decompress_struct& src, const jpeg_compress_struct& dst,
                  const std::vector<Component>& components, unsigned threads, SymbolCounts* counts) {
  std::memset(counts, 0, sizeof *counts);
  ScanShape scan;
  scan.single = src.num_components == 1;
  scan.across = scan.single ? components[0].widthInBlocks
                            : (src.image_width + 8 * src.max_h_samp_factor - 1) / (8 * src.max_h_samp_factor);
  scan.down = scan.single ? components[0].heightInBlocks
                          : (src.image_height + 8 * src.max_v_samp_factor - 1) / (8 * src.max_v_samp_factor);
  for (const Component& c : components) {
    long* dc = counts->dc[dst.comp_info[c.index].dc_tbl_no];
    long* ac = counts->ac[dst.comp_info[c.index].ac_tbl_no];
    if (!scan.single) {
      const uint64_t coded = uint64_t{scan.across} * scan.down * src.comp_info[c.index].h_samp_factor *
                             src.comp_info[c.index].v_samp_factor;
      const long dummies = static_cast<long>(coded - uint64_t{c.widthInBlocks} * c.heightInBlocks);
      dc[0] += dummies;
      ac[0x00] += dummies;
    }
    std::vector<std::array<long, 2 * 257>> slices(threads + 1);
    std::atomic<unsigned> next{0};
    InSlices(scan.down, threads, [&](size_t first, size_t last) {
      std::array<long, 2 * 257>& mine = slices[next++];
      mine.fill(0);
      int previous = 0;
      if (first > 0) InCodingOrder(src, scan, c, JDIMENSION(first - 1), JDIMENSION(first), [&](const JCOEF* b) { previous = b[0]; });
      InCodingOrder(src, scan, c, JDIMENSION(first), JDIMENSION(last), [&](const JCOEF* b) {
        ++mine[size_t(BitsOf(b[0] - previous))];
        previous = b[0];
        CountAc(b, mine.data() + 257);
      });
    });
    for (const std::array<long, 2 * 257>& slice : slices) {
      for (size_t k = 0; k < 257; ++k) dc[k] += slice[k], ac[k] += slice[257 + k];
    }
  }
}

bool StartWriting(Transcoding* t, size_t likely) {
  if (setjmp(t->trap.jump)) return false;
  jpeg_create_compress(&t->dst);
  SetMemoryDestination(&t->dst, &t->out, likely);
  jpeg_copy_critical_parameters(&t->src, &t->dst);
  return true;
}

// `counts` (of a sequential file) gives the Huffman tables; a progressive file's are the library's.
bool WriteCoefficients(Transcoding* t, const std::vector<std::vector<uint8_t>>& segments, SymbolCounts* counts) {
  if (setjmp(t->trap.jump)) return false;
  if (t->src.progressive_mode) {
    jpeg_simple_progression(&t->dst);
    t->dst.optimize_coding = TRUE;
  } else {
    // Optimal tables from counts of our own, written in the library's one pass.
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
      if (t->dst.dc_huff_tbl_ptrs[i] != nullptr) jpeg_gen_optimal_table(&t->dst, t->dst.dc_huff_tbl_ptrs[i], counts->dc[i]);
      if (t->dst.ac_huff_tbl_ptrs[i] != nullptr) jpeg_gen_optimal_table(&t->dst, t->dst.ac_huff_tbl_ptrs[i], counts->ac[i]);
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
    components->push_back({i, src.max_h_samp_factor / info.h_samp_factor, src.max_v_samp_factor / info.v_samp_factor,
                           info.width_in_blocks, info.height_in_blocks, nullptr, {}, {}});
  }
  return true;
}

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
  if (!ReadCoefficients(t)) return StatusOfTrap(t->trap, &detail);
  framing->warnings = t->trap.warnings;
  for (Component& c : components) {
    c.table = t->src.comp_info[c.index].quant_table;
    if (c.table == nullptr) return DecodeStatus::Damaged;
    // A zero step, which the library reads but no encoder writes, makes the block's samples
    // forget those coefficients: such a file is encoded whole.
    if (std::find(c.table->quantval, c.table->quantval + 64, 0) != c.table->quantval + 64) return DecodeStatus::Unsupported;
    framing->blocks += uint64_t{c.widthInBlocks} * c.heightInBlocks;
    c.rows.assign(c.heightInBlocks, nullptr);
  }
  if (!MapBlockRows(t, components.data(), int(components.size()))) return StatusOfTrap(t->trap, &detail);
  MarkTouched(paint, &components);
  const auto full = std::find_if(components.begin(), components.end(), [](const Component& c) { return c.fx == 1 && c.fy == 1; });
  if (full == components.end()) return DecodeStatus::Unsupported;
  std::vector<uint8_t> held(full->touched.size(), 0);
  if (!RepaintTouched(paint, components, *full, threads, &held, &framing->reencoded)) {
    return DecodeStatus::Unsupported;  // a block found no rest: encoded whole instead
  }
  std::unique_ptr<SymbolCounts> counts(new SymbolCounts);
  // About the input's size: a buffer grown by copying takes new pages each time.
  if (!StartWriting(t, size + size / 8 + 65536)) return StatusOfTrap(t->trap, &detail);
  if (!t->src.progressive_mode) CountSymbols(t->src, t->dst, components, threads, counts.get());
  if (!WriteCoefficients(t, segments, counts.get())) return StatusOfTrap(t->trap, &detail);
  out->assign(t->out.buffer, t->out.buffer + t->out.written);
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
    if (threads == 0) threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    status = ReadHeader(&t, file, size, limits.maxPixelBytes) ? FrameHeaderRead(&t, size, limits, paint, segments, threads, out, framing)
                                                              : StatusOfTrap(t.trap, &detail);
  } catch (const std::bad_alloc&) {
    status = DecodeStatus::OutOfMemory;
  }
  jpeg_destroy_compress(&t.dst);
  jpeg_destroy_decompress(&t.src);
  FreeDestination(&t.out);
  if (status != DecodeStatus::Decoded) out->clear();
  return status;
}
