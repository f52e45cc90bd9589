#include "host/formats/jpeg/jpeg_symbol_counts.h"

#include <algorithm>
#include <cstring>

#include "host/formats/jpeg_quality.h"

namespace {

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
void CountRows(const ScanShape& scan, const CoefficientComponent& c, JDIMENSION first, JDIMENSION last, long* dc,
               long* ac) {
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

}  // namespace

ScanShape ScanShapeOf(const jpeg_decompress_struct& src, const std::vector<CoefficientComponent>& components,
                      unsigned restart) {
  ScanShape scan;
  scan.single = src.num_components == 1;
  scan.across = scan.single ? components[0].widthInBlocks
                            : (src.image_width + 8 * src.max_h_samp_factor - 1) / (8 * src.max_h_samp_factor);
  scan.down = scan.single ? components[0].heightInBlocks
                          : (src.image_height + 8 * src.max_v_samp_factor - 1) / (8 * src.max_v_samp_factor);
  scan.restart = restart;
  return scan;
}

void CountRowSymbols(const ScanShape& scan, const std::vector<CoefficientComponent>& components, JDIMENSION row,
                     SymbolCounts* counts) {
  // The MCU rows of the iMCU row: one, or a single component's block rows of it.
  for (const CoefficientComponent& c : components) {
    const JDIMENSION first = scan.single ? row * JDIMENSION(c.v) : row;
    const JDIMENSION last = scan.single ? std::min(first + JDIMENSION(c.v), scan.down) : row + 1;
    CountRows(scan, c, first, last, counts->dc[c.index], counts->ac[c.index]);
  }
}

void CountsByTable(const ScanShape& scan, const std::vector<CoefficientComponent>& components,
                   const std::vector<SymbolCounts>& counts, const jpeg_compress_struct& dst,
                   long dc[NUM_HUFF_TBLS][257], long ac[NUM_HUFF_TBLS][257]) {
  std::memset(dc, 0, sizeof(long) * NUM_HUFF_TBLS * 257);
  std::memset(ac, 0, sizeof(long) * NUM_HUFF_TBLS * 257);
  for (const CoefficientComponent& c : components) {
    long* tableDc = dc[dst.comp_info[c.index].dc_tbl_no];
    long* tableAc = ac[dst.comp_info[c.index].ac_tbl_no];
    for (const SymbolCounts& thread : counts) {
      for (size_t k = 0; k < 257; ++k) tableDc[k] += thread.dc[c.index][k], tableAc[k] += thread.ac[c.index][k];
    }
    if (!scan.single) {
      const uint64_t coded = uint64_t{scan.across} * scan.down * unsigned(c.h) * unsigned(c.v);
      const long dummies = static_cast<long>(coded - uint64_t{c.widthInBlocks} * c.heightInBlocks);
      tableDc[0] += dummies;
      tableAc[0x00] += dummies;
    }
  }
}
