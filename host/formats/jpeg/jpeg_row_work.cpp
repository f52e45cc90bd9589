/*
 * Shares a JPEG's row work between the decoder and helper threads through one RowWork, guarded by
 * its mutex. The decoder hands rows on, asks for clearing and waits for it, while each worker
 * loops over the counters, takes a job under the lock and does it unlocked. Sizing the output
 * comes first, then clearing, counting and repainting.
 */
#include "host/formats/jpeg/jpeg_row_work.h"

#include <cstring>
#include <new>
#include <system_error>

#include "host/formats/jpeg/jpeg_block_repaint.h"

namespace {

bool Repainted(const RowWork& w, JDIMENSION row) { return w.piecesDone[row] == w.pieces; }

// Runs without the lock, as nextClear gives each row to one thread. With c.v = 2, iMCU row 3 is
// block rows 6 and 7, and paddedRows must reach that far even past the picture's end.
void ClearRow(const RowWork& w, JDIMENSION row) {
  for (const CoefficientComponent& c : *w.components) {
    for (JDIMENSION by = row * JDIMENSION(c.v); by < (row + 1) * JDIMENSION(c.v); ++by) {
      std::memset(c.paddedRows[by], 0, size_t{c.paddedWidth} * sizeof(JBLOCK));
    }
  }
}

}  // namespace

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

// May return with fewer rows cleared when stop is set. decoderWaits changes under the lock, so a
// worker finishing a row either sees it or has already moved `cleared`.
void AwaitCleared(RowWork* work, JDIMENSION rows) noexcept {
  std::unique_lock<std::mutex> hold(work->lock);
  work->decoderWaits = true;
  work->clearedWake.wait(hold, [&] { return work->cleared >= rows || work->stop; });
  work->decoderWaits = false;
}

void WorkOnRows(RowWork* w, SymbolCounts* counts) {
  std::unique_lock<std::mutex> hold(w->lock);
  while (!w->stop) {
    if (w->output != nullptr) {
      std::vector<uint8_t>* output = w->output;
      // Emptied before unlocking, so that no second worker resizes the same buffer.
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
      // Rows may finish out of order, and `cleared` counts just the unbroken run from 0: with rows
      // 0 and 2 done it is 1, and row 1 then takes it to 3.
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
      CountRowSymbols(w->scan, *w->components, r, counts);
      hold.lock();
      continue;
    }
    if (w->nextPiece < size_t{w->decoded} * w->pieces) {
      const size_t piece = w->nextPiece++;
      // With 3 pieces a row, piece 7 is row 2, piece 1.
      const JDIMENSION row = JDIMENSION(piece / w->pieces);
      hold.unlock();
      RepaintTally tally;
      const JDIMENSION first = JDIMENSION(piece % w->pieces) * w->pieceColumns;
      RepaintRowPiece(*w->paint, *w->components, *w->full, row, first, first + w->pieceColumns, w->held, &tally);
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
  // Taking the last count wakes nobody, so workers asleep at that point are woken here to find
  // nothing left and leave.
  w->wake.notify_all();
}

void StartCrew(RowCrew* crew, unsigned helpers) {
  // Each thread keeps a pointer into work->counts, which must hold helpers + 1 elements and not be
  // resized while they run.
  crew->threads.reserve(helpers);  // before any starts: a thread left unjoined ends the process
  for (unsigned i = 0; i < helpers; ++i) {
    try {
      crew->threads.emplace_back(WorkOnRows, crew->work, &crew->work->counts[i + 1]);
    } catch (const std::system_error&) {
      break;  // the threads to be had, and this one once the read is over
    }
  }
}
