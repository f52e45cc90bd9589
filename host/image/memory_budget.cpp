#include "host/image/memory_budget.h"

#include <algorithm>
#include <chrono>

namespace {

// The codecs' own buffers beside the pixels: rows, Huffman and Deflate state, a band each thread.
constexpr uint64_t kCodecBytes = uint64_t{16} << 20;

uint64_t SaturatedAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

uint64_t FileMemoryClaim(uint64_t fileBytes, uint64_t pixelBytes) {
  return SaturatedAdd(SaturatedAdd(pixelBytes, SaturatedAdd(fileBytes, fileBytes)), kCodecBytes);
}

bool TakeMemory(MemoryBudget* budget, uint64_t claim, const std::atomic<bool>* stop, uint64_t* taken) {
  claim = std::min(claim, budget->total);
  std::unique_lock<std::mutex> hold(budget->lock);
  const uint64_t ticket = budget->nextTicket++;
  budget->queue.push_back(ticket);
  // Only the first in the queue is let in, so that a large file is not passed by small ones
  // forever; it takes its turn once those before it have given enough back.
  auto fits = [&] { return budget->queue.front() == ticket && budget->held + claim <= budget->total; };
  bool stopped = false;
  while (!fits()) {
    // The stop comes from another thread with no way to wake this one: looked at now and then.
    budget->changed.wait_for(hold, std::chrono::milliseconds(50));
    if (stop != nullptr && stop->load()) {
      stopped = true;
      break;
    }
  }
  budget->queue.erase(std::find(budget->queue.begin(), budget->queue.end(), ticket));
  if (!stopped) {
    budget->held += claim;
    budget->peak = std::max(budget->peak, budget->held);
    *taken = claim;
  }
  // The next in the queue may fit too, or may be first now.
  budget->changed.notify_all();
  return !stopped;
}

void GiveBackMemory(MemoryBudget* budget, uint64_t taken) {
  {
    std::lock_guard<std::mutex> hold(budget->lock);
    budget->held -= taken;
  }
  budget->changed.notify_all();
}

size_t ClaimsWaiting(MemoryBudget* budget) {
  std::lock_guard<std::mutex> hold(budget->lock);
  return budget->queue.size();
}
