// A console reporter that sets each hot path beside its floor. A benchmark named "NAME/floor"
// is the floor of the one named "NAME" and of its variants "NAME/..."; their rows gain the
// counter x_floor, the ratio of the real times per iteration. Rows are held back to the end,
// so that repetitions may run interleaved in any order and still meet their floors.
#pragma once
#include <benchmark/benchmark.h>

#include <vector>

class FloorReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::vector<std::vector<Run>> groups_;
};

// `count` things per iteration (pixels, calls): the counter shows seconds per thing.
void SetPerItem(benchmark::State& state, const char* counter, double count);
