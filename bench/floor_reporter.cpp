/*
 * Stores the runs as they arrive and does the rest at the end. Finalize first collects the floors'
 * times under Key, then looks up the floor of the other runs, sorts the groups and passes them to
 * the console reporter. Both passes must build their keys alike, or no run finds its floor.
 */
#include "bench/floor_reporter.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

using Run = benchmark::BenchmarkReporter::Run;

const std::string kFloorSuffix = "/floor";

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A spread has no meaningful ratio; a mean or a median is set beside its like.
bool IsRatioOfLikes(const Run& run) {
  return run.run_type == Run::RT_Iteration || run.aggregate_name == "mean" ||
         run.aggregate_name == "median";
}

// Repetition 2 of a path meets repetition 2 of its floor; an aggregate meets the one of the same
// name.
std::string Key(const std::string& hotPath, const Run& run) {
  const bool single = run.run_type == Run::RT_Iteration;
  return hotPath + "|" + run.aggregate_name + "|" +
         (single ? std::to_string(run.repetition_index) : std::string());
}

}  // namespace

void FloorReporter::ReportRuns(const std::vector<Run>& runs) { groups_.push_back(runs); }

void FloorReporter::Finalize() {
  std::map<std::string, double> floorTimes;
  for (const std::vector<Run>& group : groups_) {
    for (const Run& run : group) {
      const std::string& name = run.run_name.function_name;
      if (!run.error_occurred && IsRatioOfLikes(run) && EndsWith(name, kFloorSuffix)) {
        floorTimes[Key(name.substr(0, name.size() - kFloorSuffix.size()), run)] =
            run.GetAdjustedRealTime();
      }
    }
  }
  for (std::vector<Run>& group : groups_) {
    for (Run& run : group) {
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred || !IsRatioOfLikes(run) || EndsWith(name, kFloorSuffix)) continue;
      // Drops one trailing segment at a time, so the nearest floor wins:
      // pack_line/32bpp/640px/over_zeros/avx2 loses two before it matches.
      for (std::string path = name;; path = path.substr(0, path.rfind('/'))) {
        auto floor = floorTimes.find(Key(path, run));
        if (floor != floorTimes.end() && floor->second > 0) {
          run.counters["x_floor"] = benchmark::Counter(run.GetAdjustedRealTime() / floor->second);
          break;
        }
        // With no slash left rfind gives npos, path would stay the same and the loop would never
        // end.
        if (path.find('/') == std::string::npos) break;
      }
    }
  }
  // In the order of registration, whatever order the repetitions ran in.
  std::stable_sort(groups_.begin(), groups_.end(), [](const auto& a, const auto& b) {
    return a.front().family_index < b.front().family_index;
  });
  // The qualified call bypasses the override, which would append to groups_ during this loop.
  for (const std::vector<Run>& group : groups_) ConsoleReporter::ReportRuns(group);
  ConsoleReporter::Finalize();
}

void SetPerItem(benchmark::State& state, const char* counter, double count) {
  // Time divided by count times iterations: 1000 iterations of 640 pixels in 64 us give 0.1 ns.
  state.counters[counter] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
