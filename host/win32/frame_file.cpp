// Framing one file on Windows: the input read from its file, the output written under a
// temporary name and moved into place when whole. The framing itself is portable (FrameImage).
#include "host/win32/frame_file.h"

#include <windows.h>

#include <atomic>

#include "host/formats/input_image.h"
#include "host/framing/frame_image.h"
#include "host/image/threads.h"
#include "host/messages/messages.h"
#include "host/win32/output_file.h"

namespace {

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

Failure InputFailure(DWORD error) {
  if (IsMissing(error)) return {FrameStatus::InputNotFound, L""};
  if (error == ERROR_SHARING_VIOLATION) return {FrameStatus::InputInUse, L""};
  if (error == ERROR_ACCESS_DENIED) return {FrameStatus::InputAccessDenied, L""};
  return {FrameStatus::InputOpenFailed, SystemReason(error)};
}

Failure OutputFailure(DWORD error) {
  if (error == ERROR_PATH_NOT_FOUND) return {FrameStatus::OutputFolderMissing, L""};
  if (error == ERROR_SHARING_VIOLATION) return {FrameStatus::OutputInUse, L""};
  if (error == ERROR_FILE_READ_ONLY) return {FrameStatus::OutputReadOnly, L""};
  if (error == ERROR_ACCESS_DENIED) return {FrameStatus::OutputAccessDenied, L""};
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) {
    return {FrameStatus::OutOfMemory, L""};
  }
  return {FrameStatus::WriteFailed, SystemReason(error)};
}

bool ReadInputFile(const std::wstring& path, std::vector<uint8_t>* bytes, Failure* failure) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *failure = InputFailure(GetLastError());
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *failure = {FrameStatus::InputIsFolder, L""};
    return false;
  }
  // Shared for deletion too, so that another file can be moved over it while it is read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *failure = InputFailure(GetLastError());
    return false;
  }
  LARGE_INTEGER size{};
  bool read = GetFileSizeEx(file, &size) != FALSE;
  if (read && size.QuadPart > 0xFFFFFFFFLL) {
    CloseHandle(file);
    *failure = {FrameStatus::TooLarge, L""};
    return false;
  }
  try {
    bytes->resize(read ? static_cast<size_t>(size.QuadPart) : 0);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  DWORD got = 0;
  read = read && (bytes->empty() || ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr));
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!read || got != bytes->size()) {
    *failure = {FrameStatus::InputOpenFailed, SystemReason(read ? ERROR_HANDLE_EOF : error)};
    return false;
  }
  return true;
}

std::wstring FolderOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return L".";
  if (cut == 0) return path.substr(0, 1);
  if (cut == 2 && path[1] == L':') return path.substr(0, 3);
  return path.substr(0, cut);
}

// The input's bytes, once the output's folder is known to be there to take the result and an
// output already there could be replaced: before any work is spent on a file that cannot be.
bool ReadInput(const std::wstring& in, const std::wstring& out, std::vector<uint8_t>* bytes, Failure* failure) {
  if (!ReadInputFile(in, bytes, failure)) return false;
  std::wstring folder = FolderOf(out);
  DWORD folderAttributes = GetFileAttributesW(folder.c_str());
  if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *failure = {FrameStatus::OutputFolderMissing, L""};
    return false;
  }
  if (DWORD problem = OutputTargetProblem(out)) {
    *failure = OutputFailure(problem);
    return false;
  }
  RemoveLeftoversIn(folder);
  return true;
}

// The tests of a stop hold one named file mid-way, its temporary file begun and its original
// untouched, until they have asked for the stop: WAKUSEN_TEST_HOLD names it (its file name);
// WAKUSEN_TEST_HOLD_DECODE one held at its decoder's first question whether to stop.
bool HeldForTest(const std::wstring& in, const FrameOptions& options, const wchar_t* variable = L"WAKUSEN_TEST_HOLD") {
  wchar_t name[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(variable, name, MAX_PATH);
  if (options.stop == nullptr || length == 0 || length >= MAX_PATH) return false;
  size_t cut = in.find_last_of(L"\\/");
  return in.substr(cut == std::wstring::npos ? 0 : cut + 1) == name;
}

bool StopAsked(const FrameOptions& options) { return options.stop != nullptr && options.stop->load(); }

// A decoder's question whether to stop, asked on any of its threads. A file held for a test sets
// the event the test waits on, so that the stop comes while it decodes.
struct DecodeStop {
  const FrameOptions* options = nullptr;
  std::atomic<bool> hold{false};
};
bool DecodeStopAsked(void* context) {
  auto* stop = static_cast<DecodeStop*>(context);
  if (stop->hold.exchange(false)) {
    if (HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"wakusen-test-held")) {
      SetEvent(held);
      CloseHandle(held);
    }
    while (!StopAsked(*stop->options)) Sleep(5);
  }
  return StopAsked(*stop->options);
}

// The two paths of one framing, and the stop that abandons its output.
struct FilePaths {
  const std::wstring& in;
  const std::wstring& out;
  const std::atomic<bool>* stop;
};

bool ReadInputOf(void* context, std::vector<uint8_t>* bytes, Failure* failure) {
  const auto* paths = static_cast<const FilePaths*>(context);
  return ReadInput(paths->in, paths->out, bytes, failure);
}

bool SinkToFile(void* context, const uint8_t* bytes, size_t count) {
  return WriteOutputBytes(static_cast<OutputFile*>(context), bytes, count);
}
bool SinkToFileAt(void* context, uint64_t offset, const uint8_t* bytes, size_t count) {
  return WriteOutputBytesAt(static_cast<OutputFile*>(context), offset, bytes, count);
}
bool ReadFileAt(void* context, uint64_t offset, uint8_t* bytes, size_t count) {
  return ReadOutputBytesAt(static_cast<OutputFile*>(context), offset, bytes, count);
}

// Why a writer stopped: the file's own error where there was one, otherwise `otherwise`, or a
// fault of writing where the writer had no reason of its own either.
Failure WriterFailure(void* context, const Failure* otherwise) {
  const auto* file = static_cast<const OutputFile*>(context);
  if (file->error != 0) return OutputFailure(file->error);
  return otherwise != nullptr ? *otherwise : Failure{FrameStatus::WriteFailed, SystemReason(ERROR_WRITE_FAULT)};
}

// The output written under a temporary name and moved into place when whole.
bool WriteThroughTemporary(void* context, const FillOutput& fill, Failure* failure) {
  const auto* paths = static_cast<const FilePaths*>(context);
  OutputFile file;
  file.stop = paths->stop;
  if (!BeginOutputFile(paths->out, &file)) {
    *failure = OutputFailure(file.error);
    return false;
  }
  if (!fill(OutputSink{&file, &SinkToFile, &SinkToFileAt, &ReadFileAt, &WriterFailure}, failure)) return false;
  if (FinishOutputFile(&file)) return true;
  *failure = OutputFailure(file.error);
  return false;
}

// For one page's pixels, unless the user set a limit; the host's one default count of threads for
// a file's codecs, unless a batch shared them out.
FrameOptions WithDefaultLimits(FrameOptions options) {
  if (options.codecThreads == 0) options.codecThreads = DefaultThreads();
  if (options.limits.maxPixelBytes == 0) options.limits.maxPixelBytes = DefaultMemoryLimit();
  return options;
}

}  // namespace

uint64_t DefaultMemoryLimit() {
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  return GlobalMemoryStatusEx(&memory) ? memory.ullTotalPhys / 4 * 3 : 0;
}

FrameResult FrameFile(const FilterRun& filter, const std::wstring& in, const std::wstring& out,
                      const FrameOptions& asked) {
  FrameOptions options = WithDefaultLimits(asked);
  DecodeStop decodeStop;
  decodeStop.options = &options;
  decodeStop.hold = HeldForTest(in, options, L"WAKUSEN_TEST_HOLD_DECODE");
  if (options.stop != nullptr) options.limits.stop = {&DecodeStopAsked, &decodeStop};
  FilePaths paths{in, out, options.stop};
  FileAccess files{&paths, &ReadInputOf, &WriteThroughTemporary, HeldForTest(in, options)};
  return FrameImage(filter, files, FormatOfPath(out), options);
}
