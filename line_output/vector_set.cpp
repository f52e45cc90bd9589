// The run-time choice of vector instructions, from the processor's own feature bits, asked once.
#include "line_output/vector_set.h"

#include <atomic>

namespace {

std::atomic<VectorSet> widestAllowed{VectorSet::kAvx2};
std::atomic<int> avx2Known{-1};  // -1 until asked, then 0 or 1

}  // namespace

bool ProcessorHas(VectorSet set) {
  if (set == VectorSet::kSse2) return true;
  int known = avx2Known.load(std::memory_order_relaxed);
  if (known < 0) {
    // The compiler's runtime reads CPUID and also checks that the system saves the YMM registers.
    __builtin_cpu_init();
    known = __builtin_cpu_supports("avx2") ? 1 : 0;
    avx2Known.store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

VectorSet ActiveVectorSet() {
  return widestAllowed.load(std::memory_order_relaxed) == VectorSet::kAvx2 &&
                 ProcessorHas(VectorSet::kAvx2)
             ? VectorSet::kAvx2
             : VectorSet::kSse2;
}

void LimitVectorSet(VectorSet widest) { widestAllowed.store(widest, std::memory_order_relaxed); }
