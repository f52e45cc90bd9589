// The run-time choice of vector instructions, from the processor's own feature bits.
#include "line_output/vector_set.h"

namespace {

VectorSet widestAllowed = VectorSet::kAvx2;

}  // namespace

bool ProcessorHas(VectorSet set) {
  if (set == VectorSet::kSse2) return true;
  // The compiler's runtime reads CPUID and also checks that the system saves the YMM registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

VectorSet ActiveVectorSet() {
  return widestAllowed == VectorSet::kAvx2 && ProcessorHas(VectorSet::kAvx2) ? VectorSet::kAvx2
                                                                             : VectorSet::kSse2;
}

void LimitVectorSet(VectorSet widest) { widestAllowed = widest; }
