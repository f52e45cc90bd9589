// Recording runs: each run is cut into pieces of one colour, and each piece cuts what it covers
// out of the runs already in its row, or joins the one it follows in that colour.
#include "host/formats/jpeg/jpeg_painted.h"

#include <algorithm>
#include <cstring>

#include "host/image/host_image.h"

namespace {

bool SameColour(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

void RecordPiece(std::vector<PaintedRun>* runs, int32_t from, int32_t to, const uint8_t* bgr) {
  // The first run that ends at or after `from`: where the piece goes, if it overlaps nothing.
  auto at = std::lower_bound(runs->begin(), runs->end(), from, [](const PaintedRun& r, int32_t x) { return r.to < x; });
  if (at == runs->end() || at->from > to) {
    // A frame's side comes a pixel at a time: joined to a neighbour of its colour that it touches.
    const bool joinsLeft = at != runs->begin() && (at - 1)->to + 1 == from && SameColour((at - 1)->bgr, bgr);
    const bool joinsRight = at != runs->end() && at->from == to + 1 && SameColour(at->bgr, bgr);
    if (joinsLeft && joinsRight) {
      (at - 1)->to = at->to;
      runs->erase(at);
    } else if (joinsLeft) {
      (at - 1)->to = to;
    } else if (joinsRight) {
      at->from = from;
    } else {
      runs->insert(at, PaintedRun{from, to, {bgr[0], bgr[1], bgr[2]}});
    }
    return;
  }
  std::vector<PaintedRun> kept;
  for (const PaintedRun& r : *runs) {
    if (r.to < from || r.from > to) {
      kept.push_back(r);
      continue;
    }
    if (r.from < from) kept.push_back({r.from, from - 1, {r.bgr[0], r.bgr[1], r.bgr[2]}});
    if (r.to > to) kept.push_back({to + 1, r.to, {r.bgr[0], r.bgr[1], r.bgr[2]}});
  }
  kept.push_back({from, to, {bgr[0], bgr[1], bgr[2]}});
  std::sort(kept.begin(), kept.end(), [](const PaintedRun& a, const PaintedRun& b) { return a.from < b.from; });
  runs->swap(kept);
}

}  // namespace

void BeginPainting(PaintedPicture* picture, int32_t width, int32_t height) {
  *picture = PaintedPicture{};
  picture->width = width;
  picture->height = height;
  picture->rows.resize(static_cast<size_t>(std::max<int32_t>(height, 0)));
}

bool RecordRun(PaintedPicture* picture, int32_t row, int32_t firstColumn, int32_t lastColumn, const uint8_t* pixels) {
  int32_t from = 0, to = 0;
  if (pixels == nullptr || row < 0 || row >= picture->height ||
      !ClipRunToRow(firstColumn, lastColumn, picture->width, &from, &to)) {
    return false;
  }
  const uint8_t* inside = pixels + static_cast<size_t>(int64_t{from} - firstColumn) * 3;
  std::vector<PaintedRun>& runs = picture->rows[static_cast<size_t>(row)];
  picture->painted += int64_t{to} - from + 1;
  for (int32_t start = from; start <= to;) {
    const uint8_t* colour = inside + static_cast<size_t>(start - from) * 3;
    int32_t end = start;
    while (end < to && SameColour(inside + static_cast<size_t>(end + 1 - from) * 3, colour)) ++end;
    picture->grey = picture->grey && colour[0] == colour[1] && colour[1] == colour[2];
    RecordPiece(&runs, start, end, colour);
    start = end + 1;
  }
  return true;
}
