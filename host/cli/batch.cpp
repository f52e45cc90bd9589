// Framing many files on several threads, their lines in the inputs' order, and the progress
// line that a console shows meanwhile.
#include "host/cli/batch.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "host/cli/whole_number.h"
#include "host/image/memory_budget.h"
#include "host/messages/frame_messages.h"
#include "host/messages/message_text.h"
#include "host/messages/messages.h"
#include "host/messages/progress_text.h"
#include "host/image/threads.h"
#include "host/win32/temporary_name.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ProgressLine;
void DrawProgress(ProgressLine* line);

// How far a file's encoder is: written by the thread framing it, read by the progress line's.
struct RowsSeen {
  std::atomic<bool> started{false};
  std::atomic<uint64_t> done{0}, all{0};
  ProgressLine* eager = nullptr;  // drawn at each step, by the thread framing the file
};

void SeeRows(void* context, uint64_t done, uint64_t all) {
  auto* seen = static_cast<RowsSeen*>(context);
  seen->all = all;
  seen->done = done;
  if (seen->eager != nullptr) DrawProgress(seen->eager);
}

double ShareOf(const RowsSeen& seen) {
  uint64_t all = seen.all;
  return all == 0 ? 0 : std::min(1.0, static_cast<double>(seen.done) / static_cast<double>(all));
}

// What the progress line shows, in the user's words; the count only when there are several.
struct ProgressFacts {
  size_t finished = 0, all = 1;
  std::wstring atHand;  // the file name of the file worked on longest, if any
  int percent = 0;      // of its rows
  double share = 0;     // of the whole run
};

std::wstring ProgressText(const ProgressFacts& facts, double elapsed) {
  std::vector<std::wstring> parts;
  if (facts.all > 1) parts.push_back(Text(IDS_PROGRESS_FILES, {std::to_wstring(facts.finished), std::to_wstring(facts.all)}));
  if (!facts.atHand.empty()) parts.push_back(Text(IDS_PROGRESS_FILE, {facts.atHand, std::to_wstring(facts.percent)}));
  parts.push_back(Text(IDS_PROGRESS_ELAPSED, {ClockText(elapsed)}));
  if (std::optional<double> left = SecondsLeft(elapsed, facts.share)) {
    parts.push_back(Text(IDS_PROGRESS_LEFT, {ClockText(std::ceil(*left))}));
  }
  std::wstring text;
  for (const std::wstring& part : parts) text += (text.empty() ? L"" : Text(IDS_PROGRESS_SEPARATOR)) + part;
  return text;
}

// How long the progress line waits before it first shows, and between its draws.
constexpr std::chrono::milliseconds kDefaultProgressWait{200};

// The progress line's own thread, which draws it a few times a second from what the workers
// have told, until stopped. Only on a console; none when quiet. A wait of 0 has no thread: the
// threads framing the files draw it at each step they tell (a hundred a file at most), so that
// a file shows its line however quickly it is done.
struct ProgressLine {
  ProgressFacts (*facts)(void* context) = nullptr;
  void* context = nullptr;
  Clock::time_point start = Clock::now();
  std::chrono::milliseconds wait = kDefaultProgressWait;
  bool eager = false;  // shown, and drawn at each step
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::thread thread;
};

void DrawProgress(ProgressLine* line) {
  double elapsed = std::chrono::duration<double>(Clock::now() - line->start).count();
  ShowProgressLine(ProgressText(line->facts(line->context), elapsed));
}

void DrawUntilStopped(ProgressLine* line) {
  std::unique_lock<std::mutex> hold(line->lock);
  while (!line->wake.wait_for(hold, line->wait, [line] { return line->stopping; })) DrawProgress(line);
}

// The milliseconds before the line shows and between its draws: WAKUSEN_PROGRESS_WAIT_MS, which
// tests set to 0; the default otherwise.
std::chrono::milliseconds ProgressWait() {
  wchar_t text[16];
  DWORD length = GetEnvironmentVariableW(L"WAKUSEN_PROGRESS_WAIT_MS", text, 16);
  std::optional<int32_t> wait = length > 0 && length < 16 ? ParseWholeNumber(text) : std::nullopt;
  return wait && *wait >= 0 ? std::chrono::milliseconds(*wait) : kDefaultProgressWait;
}

// Starts the line on a console; stopping it clears the line, so that it is gone before the
// lines that follow.
class ProgressGuard {
 public:
  ProgressGuard(ProgressLine* line, bool quiet) : line_(line) {
    if (quiet || !ErrorStreamIsConsole()) return;
    line_->wait = ProgressWait();
    if (line_->wait.count() == 0) {
      line_->eager = true;
      return;
    }
    try {
      line_->thread = std::thread(DrawUntilStopped, line_);
    } catch (const std::system_error&) {
      // No thread to spare: the files are framed without the line.
    }
  }
  ~ProgressGuard() {
    if (line_->eager) ClearProgressLine();
    if (!line_->thread.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(line_->lock);
      line_->stopping = true;
    }
    line_->wake.notify_all();
    line_->thread.join();
    ClearProgressLine();
  }
  ProgressGuard(const ProgressGuard&) = delete;
  ProgressGuard& operator=(const ProgressGuard&) = delete;

 private:
  ProgressLine* line_;
};

struct Task {
  std::wstring in, out;             // empty `in`: nothing to frame
  std::wstring shownFrom;           // the folder its paths are shown from
  std::vector<std::wstring> lines;  // what is printed for it
  size_t step = 0;                  // its number among the files counted; 0: skipped or unmatched
  bool failed = false, skipped = false, unmatched = false;
  bool stopped = false;  // not framed, for a stop asked for before it was
  bool unframed = false;            // written without a frame
  bool replaced = false;            // written over an output that was there
  bool done = false;
};

// A path as the task's lines show it: from the folder its paths are shown from.
std::wstring Shown(const Task& task, const std::wstring& path) {
  return DisplayPath(ShownFrom(task.shownFrom, path));
}

struct Batch {
  const FilterRun* filter = nullptr;
  const FrameOptions* options = nullptr;
  bool quiet = false;
  std::vector<Task> tasks;
  std::unique_ptr<RowsSeen[]> seen;  // one for each task
  ProgressLine* line = nullptr;
  size_t counted = 0;                // the tasks with a step
  std::atomic<size_t> nextToClaim{0};
  std::mutex printLock;              // guards done, finished, nextToPrint
  size_t nextToPrint = 0;
  size_t finished = 0;               // counted tasks done
};

std::wstring StepLine(const Batch& batch, const Task& task, const std::wstring& text) {
  return Text(IDS_STEP_LINE, {std::to_wstring(task.step), std::to_wstring(batch.counted), text});
}

void FrameTask(Batch* batch, size_t index) {
  Task& task = batch->tasks[index];
  RowsSeen& seen = batch->seen[index];
  FrameOptions options = *batch->options;
  options.progress = &SeeRows;
  options.progressContext = &seen;
  if (batch->line != nullptr && batch->line->eager) seen.eager = batch->line;
  seen.started = true;
  bool existed = GetFileAttributesW(task.out.c_str()) != INVALID_FILE_ATTRIBUTES;
  FrameResult result = FrameFile(*batch->filter, task.in, task.out, options);
  // Said for all of them at the end, in one line.
  if (result.status == FrameStatus::Stopped) {
    task.stopped = true;
    return;
  }
  std::wstring in = Shown(task, task.in), out = Shown(task, task.out);
  if (result.status != FrameStatus::Framed) {
    task.failed = true;
    task.lines.push_back(StepLine(*batch, task, FrameFailureText(result, in, out)));
    return;
  }
  task.replaced = existed;
  task.unframed = result.frameOutside;
  // A file written without its frame gets the warning alone, not a line that says it was framed.
  std::wstring outside = FrameOutsideWarning(result, out);
  if (!outside.empty()) {
    task.lines.push_back(StepLine(*batch, task, outside));
  } else if (!batch->quiet) {
    task.lines.push_back(Text(IDS_STEP_FRAMED, {std::to_wstring(task.step), std::to_wstring(batch->counted), in, out,
                                                std::to_wstring(result.width), std::to_wstring(result.height)}));
  }
  for (std::wstring& warning : LossWarnings(result, out)) task.lines.push_back(warning);
}

// Prints every finished task that no unfinished one comes before.
void PrintReady(Batch* batch) {
  std::lock_guard<std::mutex> hold(batch->printLock);
  while (batch->nextToPrint < batch->tasks.size() && batch->tasks[batch->nextToPrint].done) {
    for (const std::wstring& line : batch->tasks[batch->nextToPrint].lines) ReportLine(line);
    ++batch->nextToPrint;
  }
}

void Work(Batch* batch) {
  for (size_t i; (i = batch->nextToClaim++) < batch->tasks.size();) {
    Task& task = batch->tasks[i];
    if (!task.in.empty()) FrameTask(batch, i);
    {
      std::lock_guard<std::mutex> hold(batch->printLock);
      task.done = true;
      if (task.step != 0) ++batch->finished;
    }
    PrintReady(batch);
  }
}


// The files done, and of those in hand the one begun first, whose lines come next.
ProgressFacts BatchProgress(void* context) {
  auto* batch = static_cast<Batch*>(context);
  ProgressFacts facts;
  facts.all = batch->counted;
  double inHand = 0;
  std::lock_guard<std::mutex> hold(batch->printLock);
  facts.finished = batch->finished;
  for (size_t i = batch->nextToPrint; i < batch->tasks.size(); ++i) {
    const RowsSeen& seen = batch->seen[i];
    if (batch->tasks[i].done || !seen.started) continue;
    inHand += ShareOf(seen);
    if (facts.atHand.empty()) {
      facts.atHand = FileNameOf(batch->tasks[i].in);
      facts.percent = PercentOf(seen.done, seen.all);
    }
  }
  facts.share = facts.all == 0 ? 0 : (static_cast<double>(facts.finished) + inHand) / static_cast<double>(facts.all);
  return facts;
}

// Whether an output folder is there, made once for all the files it takes.
bool FolderReady(const std::wstring& folder, std::map<std::wstring, std::wstring>* made, std::wstring* error) {
  auto known = made->find(CaseFolded(folder));
  if (known == made->end()) {
    std::wstring why;
    EnsureOutputFolder(folder, &why);
    known = made->emplace(CaseFolded(folder), why).first;
  }
  *error = known->second;
  return error->empty();
}

// The tasks in the items' order; those that cannot be framed carry their line already.
void PlanTasks(const std::vector<BatchItem>& items, Batch* batch) {
  std::set<std::wstring> outputs;  // case-folded: a second input of one output path would replace the first's
  std::map<std::wstring, std::wstring> folders;
  std::vector<std::wstring> refusals(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const InputItem& input = items[i].input;
    Task task;
    task.shownFrom = items[i].shownFrom;
    if (input.path.empty()) {
      task.unmatched = true;
      task.lines.push_back(Text(IDS_NO_MATCH, {Shown(task, input.pattern)}));
    } else if (input.skip != SkipReason::None) {
      task.skipped = true;
      if (!batch->quiet) task.lines.push_back(SkippedText(input.skip, Shown(task, input.path)));
    } else {
      task.step = ++batch->counted;
      std::wstring name = FileNameOf(input.path), out = InFolder(items[i].outFolder, name);
      bool taken = !outputs.insert(CaseFolded(out)).second;
      std::wstring error;
      if (IsTemporaryOutputName(name)) {
        refusals[i] = Text(IDS_TEMPORARY_INPUT, {Shown(task, input.path)});
      } else if (taken) {
        refusals[i] = Text(IDS_SAME_NAME, {Shown(task, input.path)});
      } else if (!FolderReady(items[i].outFolder, &folders, &error)) {
        refusals[i] = error;
      } else {
        task.in = input.path;
        task.out = out;
      }
    }
    batch->tasks.push_back(std::move(task));
  }
  // Numbered once the count is known.
  for (size_t i = 0; i < items.size(); ++i) {
    if (refusals[i].empty()) continue;
    batch->tasks[i].failed = true;
    batch->tasks[i].lines.push_back(StepLine(*batch, batch->tasks[i], refusals[i]));
  }
}

// Runs the batch's tasks on `jobs` threads, this one among them.
void RunTasks(Batch* batch, int jobs) {
  size_t threads = jobs > 0 ? static_cast<size_t>(jobs) : DefaultThreads();
  threads = std::max<size_t>(1, std::min(threads, batch->counted));
  // Files side by side share the processors: an encoder's own threads beyond its share would
  // only wait for each other's cores.
  FrameOptions shared = *batch->options;
  shared.unnamedTakesInputFormat = true;
  if (threads > 1 && shared.codecThreads == 0) {
    shared.codecThreads = std::max<unsigned>(1, DefaultThreads() / static_cast<unsigned>(threads));
  }
  batch->options = &shared;
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(Work, batch);
    } catch (const std::system_error&) {
      break;  // fewer threads: the ones running take the rest
    }
  }
  Work(batch);
  for (std::thread& helper : helpers) helper.join();
}

// The one file of FrameWithProgress.
struct OneFile {
  std::wstring name;
  RowsSeen seen;
};

ProgressFacts OneFileProgress(void* context) {
  auto* file = static_cast<OneFile*>(context);
  ProgressFacts facts;
  facts.atHand = file->name;
  facts.percent = PercentOf(file->seen.done, file->seen.all);
  facts.share = ShareOf(file->seen);
  return facts;
}

}  // namespace

int FrameBatch(const FilterRun& filter, const std::vector<BatchItem>& items, const FrameOptions& options,
               int jobs, bool quiet) {
  // One memory budget for all the files at once, as large as the limit on one.
  MemoryBudget budget(options.limits.maxPixelBytes != 0 ? options.limits.maxPixelBytes : DefaultMemoryLimit());
  FrameOptions withBudget = options;
  withBudget.budget = &budget;
  Batch batch;
  batch.filter = &filter;
  batch.options = &withBudget;
  batch.quiet = quiet;
  PlanTasks(items, &batch);
  batch.seen = std::make_unique<RowsSeen[]>(batch.tasks.size());
  {
    ProgressLine line;
    line.facts = &BatchProgress;
    line.context = &batch;
    batch.line = &line;
    ProgressGuard progress(&line, quiet);
    RunTasks(&batch, jobs);
  }

  BatchCounts counts;
  size_t stopped = 0;
  bool unmatched = false;
  for (const Task& task : batch.tasks) {
    counts.failed += task.failed ? 1 : 0;
    counts.skipped += task.skipped ? 1 : 0;
    counts.unframed += task.unframed ? 1 : 0;
    counts.replaced += task.replaced ? 1 : 0;
    stopped += task.stopped ? 1 : 0;
    unmatched = unmatched || task.unmatched;
  }
  counts.framed = batch.counted - counts.failed - counts.unframed - stopped;
  if (stopped > 0) {
    ReportLine(Text(IDS_BATCH_STOPPED, {std::to_wstring(counts.framed), std::to_wstring(batch.counted)}));
    return kStoppedExitCode;
  }
  // Patterns that matched nothing, and nothing else: their lines say all.
  if (batch.counted + counts.skipped == 0) return 1;
  if (counts.failed > 0 || !quiet) ReportLine(BatchSummary(counts));
  return counts.failed > 0 || unmatched ? 1 : 0;
}

FrameResult FrameWithProgress(const FilterRun& filter, const std::wstring& in, const std::wstring& out,
                              const FrameOptions& options, bool quiet) {
  OneFile file;
  file.name = FileNameOf(in);
  file.seen.started = true;
  FrameOptions withProgress = options;
  withProgress.progress = &SeeRows;
  withProgress.progressContext = &file.seen;
  ProgressLine line;
  line.facts = &OneFileProgress;
  line.context = &file;
  ProgressGuard progress(&line, quiet);
  if (line.eager) file.seen.eager = &line;
  return FrameFile(filter, in, out, withProgress);
}
