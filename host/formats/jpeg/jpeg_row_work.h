// The blocks of a JPEG's decoded rows worked on by threads beside the decoder while it reads on.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "host/formats/jpeg/jpeg_component_plan.h"
#include "host/formats/jpeg/jpeg_symbol_counts.h"

// The blocks of the decoded rows worked on while the decoder reads on: the touched blocks
// repainted, a piece of MCU columns at a time, then each iMCU row's symbols counted, in order,
// once it and the row before are repainted (a row's first DC is coded against the last before).
struct RowWork {
  const PaintedPicture* paint;
  const std::vector<CoefficientComponent>* components;
  const CoefficientComponent* full;
  ScanShape scan;
  bool count;               // a sequential output, whose tables come from these counts
  JDIMENSION rows;          // iMCU rows
  JDIMENSION pieceColumns;  // MCU columns a piece
  JDIMENSION pieces;        // a row
  std::vector<uint8_t>* held;
  std::mutex lock;
  std::condition_variable wake;
  unsigned helpers = 0;  // threads beside the decoder
  // The output's buffer, sized by a worker while the decoder reads: its new pages are touched
  // off the decoder's thread and before the writing.
  std::vector<uint8_t>* output = nullptr;
  size_t outputBytes = 0;
  bool clearing = false;  // the arrays' rows are to be cleared, iMCU row by iMCU row
  JDIMENSION nextClear = 0;
  std::vector<uint8_t> rowCleared;
  JDIMENSION cleared = 0;  // the iMCU rows cleared, all of them before it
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

// The decoder's side: iMCU rows [0, decoded) are mapped and may be worked on; the arrays' rows
// are to be cleared; the decoder waits until `rows` iMCU rows are cleared (or the work stopped).
void HandOn(RowWork* work, JDIMENSION decoded) noexcept;
void StartClearing(RowWork* work) noexcept;
void AwaitCleared(RowWork* work, JDIMENSION rows) noexcept;

// One thread's share of the work, until none is left to take (or the read failed): rows to clear
// first, which the decoder waits for, even once a block found no rest.
void WorkOnRows(RowWork* w, SymbolCounts* counts);

// The threads that work on the rows beside the decoder; joined however the framing ends.
struct RowCrew {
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
  ~RowCrew() { Stop(); }
};

// Up to `helpers` threads of the crew's work, each with counts of its own after the first's:
// fewer when no more can be had.
void StartCrew(RowCrew* crew, unsigned helpers);
