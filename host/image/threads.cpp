/*
 * Turns processor and band counts into thread counts.
 */
#include "host/image/threads.h"

#include <algorithm>
#include <thread>

unsigned DefaultThreads() {
  return std::min(kMostThreads, std::max(1u, std::thread::hardware_concurrency()));
}

unsigned ThreadsForBands(unsigned most, uint64_t bands) {
  // A caller's own count may exceed kMostThreads: 12 asked with 20 bands stays 12.
  const unsigned asked = most != 0 ? most : DefaultThreads();
  return static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(asked, bands)));
}
