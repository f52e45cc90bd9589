// One memory budget for a whole batch: each file takes its claim before it decodes, and waits,
// in the order the files came, while the budget is spent by the files before it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

struct MemoryBudget {
  uint64_t total = 0;
  uint64_t held = 0;  // by the claims taken and not yet given back
  uint64_t peak = 0;  // the most ever held
  std::deque<uint64_t> queue;  // the tickets of the claims waiting, first come first
  uint64_t nextTicket = 0;
  std::mutex lock;
  std::condition_variable changed;
  explicit MemoryBudget(uint64_t bytes) : total(bytes) {}
};

// What framing one file may take at most beside the program itself: its decoded pages, its
// file's bytes twice (the input read whole, and an output encoded in memory before it is
// written), and the codecs' buffers.
uint64_t FileMemoryClaim(uint64_t fileBytes, uint64_t pixelBytes);

// Waits until the claim fits beside those held and no claim that came earlier still waits; a
// claim above the whole budget is taken as the whole, so that the file runs alone (the limit on
// one page's pixels refuses what is truly too large). The claim taken goes to *taken. False, with
// nothing taken, once *stop turns true (nullptr: never).
bool TakeMemory(MemoryBudget* budget, uint64_t claim, const std::atomic<bool>* stop, uint64_t* taken);
void GiveBackMemory(MemoryBudget* budget, uint64_t taken);

// How many claims wait (for the tests).
size_t ClaimsWaiting(MemoryBudget* budget);

// A claim held for a scope; none when there is no budget.
class MemoryClaim {
 public:
  MemoryClaim() = default;
  ~MemoryClaim() {
    if (budget_ != nullptr) GiveBackMemory(budget_, taken_);
  }
  // False when stopped before the claim was taken.
  bool Take(MemoryBudget* budget, uint64_t claim, const std::atomic<bool>* stop) {
    if (budget == nullptr) return true;
    if (!TakeMemory(budget, claim, stop, &taken_)) return false;
    budget_ = budget;
    return true;
  }
  MemoryClaim(const MemoryClaim&) = delete;
  MemoryClaim& operator=(const MemoryClaim&) = delete;

 private:
  MemoryBudget* budget_ = nullptr;
  uint64_t taken_ = 0;
};
