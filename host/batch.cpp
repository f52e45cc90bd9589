#include "host/batch.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/frame_messages.h"
#include "host/message_text.h"
#include "host/messages.h"

namespace {

struct Task {
  std::wstring in, out;             // empty `in`: failed before framing
  std::vector<std::wstring> lines;  // what is printed for it
  bool failed = false;
  bool done = false;
};

struct Batch {
  const FilterRun* filter;
  const FrameOptions* options;
  bool quiet;
  std::vector<Task> tasks;
  std::atomic<size_t> nextToClaim{0};
  std::mutex printLock;
  size_t nextToPrint = 0;
};

void FrameTask(Batch* batch, size_t index) {
  Task& task = batch->tasks[index];
  std::wstring count = std::to_wstring(batch->tasks.size()), step = std::to_wstring(index + 1);
  FrameResult result = FrameFile(*batch->filter, task.in, task.out, *batch->options);
  std::wstring in = DisplayPath(task.in), out = DisplayPath(task.out);
  if (result.status != FrameStatus::Framed) {
    task.failed = true;
    task.lines.push_back(Text(IDS_STEP_FAILED, {step, count, FrameFailureText(result, in, out)}));
    return;
  }
  if (!batch->quiet) {
    task.lines.push_back(Text(IDS_STEP_FRAMED, {step, count, in, out, std::to_wstring(result.width),
                                                std::to_wstring(result.height)}));
  }
  for (std::wstring& warning : FrameWarnings(result, out)) task.lines.push_back(warning);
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
    }
    PrintReady(batch);
  }
}

// COM for the codecs, in the free-threaded apartment, on each thread of its own.
void WorkOnThread(Batch* batch) {
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  Work(batch);
  if (SUCCEEDED(com)) CoUninitialize();
}

// The tasks in input order; those that cannot be framed carry their message already.
void PlanTasks(const std::vector<InputItem>& inputs, const std::wstring& folder, Batch* batch) {
  std::wstring prefix = folder;
  if (prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';
  std::vector<std::wstring> names;
  std::wstring count = std::to_wstring(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    Task task;
    std::wstring step = std::to_wstring(i + 1);
    if (inputs[i].path.empty()) {
      task.failed = true;
      task.lines.push_back(Text(IDS_STEP_FAILED, {step, count, Text(IDS_NO_MATCH, {DisplayPath(inputs[i].pattern)})}));
    } else {
      std::wstring name = FileNameOf(inputs[i].path);
      // A second input of the same name would replace the first one's result.
      bool taken = false;
      for (const std::wstring& earlier : names) taken = taken || SameFileName(earlier, name);
      names.push_back(name);
      int refusal = IsTemporaryOutputName(name) ? IDS_TEMPORARY_INPUT : taken ? IDS_SAME_NAME : 0;
      if (refusal != 0) {
        task.failed = true;
        task.lines.push_back(Text(IDS_STEP_FAILED, {step, count, Text(refusal, {DisplayPath(inputs[i].path)})}));
      } else {
        task.in = inputs[i].path;
        task.out = prefix + name;
      }
    }
    batch->tasks.push_back(std::move(task));
  }
}

unsigned ProcessorCount() {
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

}  // namespace

int FrameIntoFolder(const FilterRun& filter, const std::vector<InputItem>& inputs,
                    const std::wstring& folder, const FrameOptions& options, int jobs, bool quiet) {
  Batch batch;
  batch.filter = &filter;
  batch.quiet = quiet;
  PlanTasks(inputs, folder, &batch);

  size_t threads = jobs > 0 ? static_cast<size_t>(jobs) : ProcessorCount();
  threads = std::min(threads, batch.tasks.size());
  // Files side by side share the processors: an encoder's own threads beyond its share would
  // only wait for each other's cores.
  FrameOptions shared = options;
  if (threads > 1 && shared.codecThreads == 0) {
    shared.codecThreads = std::max<unsigned>(1, ProcessorCount() / static_cast<unsigned>(threads));
  }
  batch.options = &shared;
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(WorkOnThread, &batch);
    } catch (const std::system_error&) {
      break;  // fewer threads: the ones running take the rest
    }
  }
  Work(&batch);  // this thread's COM is the caller's
  for (std::thread& helper : helpers) helper.join();

  size_t failed = 0;
  for (const Task& task : batch.tasks) failed += task.failed ? 1 : 0;
  size_t framed = batch.tasks.size() - failed;
  if (failed > 0) {
    ReportLine(Text(IDS_BATCH_FAILED, {std::to_wstring(framed), std::to_wstring(batch.tasks.size()),
                                       std::to_wstring(failed)}));
    return 1;
  }
  if (!quiet) {
    ReportLine(framed == 1 ? Text(IDS_BATCH_FRAMED_ONE) : Text(IDS_BATCH_FRAMED, {std::to_wstring(framed)}));
  }
  return 0;
}
