// Which vector instructions the hot paths use: SSE2, which every x86-64 processor has, or AVX2
// where the processor and the system offer it. Chosen at run time, so one DLL serves both.
#pragma once

enum class VectorSet { kSse2, kAvx2 };

bool ProcessorHas(VectorSet set);

// The widest set the processor has, unless LimitVectorSet held it lower.
VectorSet ActiveVectorSet();

// For benchmarks and tests that measure or check the baseline on a processor with more.
void LimitVectorSet(VectorSet widest);

// Holds the dispatched functions at `widest` or below for its scope, then lets them choose again.
class VectorSetLimit {
 public:
  explicit VectorSetLimit(VectorSet widest) { LimitVectorSet(widest); }
  ~VectorSetLimit() { LimitVectorSet(VectorSet::kAvx2); }
  VectorSetLimit(const VectorSetLimit&) = delete;
  VectorSetLimit& operator=(const VectorSetLimit&) = delete;
};
