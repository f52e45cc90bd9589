#include "host/formats/jpeg/jpeg_block_repaint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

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
WAKUSEN_NOT_TRACED void Repaint(const JCOEF* in, const double target[64], const double cover[64],
                                const JQUANT_TBL& table, JCOEF* out) {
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
bool CoverOfBlock(const PaintedPicture& paint, const CoefficientComponent& c, JDIMENSION bx, JDIMENSION by,
                  double target[64], double cover[64]) {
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

// Whether every block of the full-resolution component that the frame touches within the pixels
// of block (bx, by) of `c` holds the frame already.
bool FrameHeld(const CoefficientComponent& full, const std::vector<uint8_t>& held, const CoefficientComponent& c,
               JDIMENSION bx, JDIMENSION by) {
  for (JDIMENSION y = by * JDIMENSION(c.fy); y < (by + 1) * JDIMENSION(c.fy) && y < full.heightInBlocks; ++y) {
    for (JDIMENSION x = bx * JDIMENSION(c.fx); x < (bx + 1) * JDIMENSION(c.fx) && x < full.widthInBlocks; ++x) {
      const size_t at = size_t{y} * full.widthInBlocks + x;
      if (full.touched[at] && !held[at]) return false;
    }
  }
  return true;
}

void RepaintBlock(const PaintedPicture& paint, const CoefficientComponent& c, const CoefficientComponent& full,
                  JDIMENSION bx, JDIMENSION by, std::vector<uint8_t>* held, RepaintTally* tally) {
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

}  // namespace

void RepaintRowPiece(const PaintedPicture& paint, const std::vector<CoefficientComponent>& components,
                     const CoefficientComponent& full, JDIMENSION row, JDIMENSION firstColumn, JDIMENSION lastColumn,
                     std::vector<uint8_t>* held, RepaintTally* tally) {
  for (int pass = 0; pass < 2; ++pass) {
    for (const CoefficientComponent& c : components) {
      if ((&c == &full) != (pass == 0)) continue;
      const JDIMENSION rowEnd = std::min((row + 1) * JDIMENSION(c.v), c.heightInBlocks);
      const JDIMENSION first = firstColumn * JDIMENSION(c.h);
      const JDIMENSION last = std::min(lastColumn * JDIMENSION(c.h), c.widthInBlocks);
      for (JDIMENSION by = row * JDIMENSION(c.v); by < rowEnd; ++by) {
        for (JDIMENSION bx = first; bx < last && !tally->restless; ++bx) {
          if (c.touched[size_t{by} * c.widthInBlocks + bx]) RepaintBlock(paint, c, full, bx, by, held, tally);
        }
      }
    }
  }
}
