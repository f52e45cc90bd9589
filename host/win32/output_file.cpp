// Output files through a temporary name, moved into place when whole.
#include "host/win32/output_file.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "host/win32/temporary_name.h"

std::wstring TemporaryNameFor(const std::wstring& path) {
  static std::atomic<uint64_t> calls{0};
  return TemporaryOutputName(path, GetCurrentProcessId(), ++calls);
}

OutputFile::~OutputFile() {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!temporary.empty()) DeleteFileW(temporary.c_str());
}

bool BeginOutputFile(const std::wstring& path, OutputFile* file) {
  file->path = path;
  std::wstring temporary = TemporaryNameFor(path);
  // Shared with nobody until it is moved into place: another run's clean-up cannot remove it
  // meanwhile, and one that can be removed is no live run's. DELETE: it is moved by this handle.
  file->handle = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file->handle == INVALID_HANDLE_VALUE) {
    file->error = GetLastError();
    return false;
  }
  file->temporary = temporary;
  return true;
}

namespace {

bool FlushOutput(OutputFile* file) {
  size_t done = 0;
  while (done < file->buffer.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(file->buffer.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file->handle, file->buffer.data() + done, chunk, &written, nullptr) || written == 0) {
      file->error = GetLastError();
      if (file->error == 0) file->error = ERROR_WRITE_FAULT;
      return false;
    }
    done += written;
  }
  file->flushed += file->buffer.size();
  file->buffer.clear();
  return true;
}

bool SeekOutput(OutputFile* file, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN)) return true;
  file->error = GetLastError();
  return false;
}

}  // namespace

// A stop asked for ends the writing at the writer's next bytes, as a failure to write would.
bool Writable(OutputFile* file) {
  if (file->error == 0 && file->stop != nullptr && file->stop->load()) file->error = ERROR_OPERATION_ABORTED;
  return file->error == 0;
}

bool WriteOutputBytes(OutputFile* file, const uint8_t* bytes, size_t count) {
  if (!Writable(file)) return false;
  const size_t kBuffer = 1u << 20;
  if (file->buffer.size() + count > kBuffer && !FlushOutput(file)) return false;
  if (count >= kBuffer) {
    file->buffer.assign(bytes, bytes + count);
    return FlushOutput(file);
  }
  file->buffer.insert(file->buffer.end(), bytes, bytes + count);
  return true;
}

bool WriteOutputBytesAt(OutputFile* file, uint64_t offset, const uint8_t* bytes, size_t count) {
  const uint64_t end = file->flushed + file->buffer.size();
  if (!Writable(file)) return false;
  // A writer may leave a gap to align what follows: filled with zeros.
  if (offset > end) {
    const std::vector<uint8_t> gap(static_cast<size_t>(std::min<uint64_t>(offset - end, 1u << 20)), 0);
    for (uint64_t left = offset - end; left > 0; left -= std::min<uint64_t>(left, gap.size())) {
      if (!WriteOutputBytes(file, gap.data(), static_cast<size_t>(std::min<uint64_t>(left, gap.size())))) return false;
    }
  }
  if (offset >= end) return WriteOutputBytes(file, bytes, count);
  // Inside what is still buffered: patched there; otherwise written in place in the file.
  if (offset >= file->flushed && count <= end - offset) {
    std::copy(bytes, bytes + count, file->buffer.begin() + static_cast<std::ptrdiff_t>(offset - file->flushed));
    return true;
  }
  if (!FlushOutput(file) || !SeekOutput(file, offset)) return false;
  DWORD written = 0;
  if (count > 0xFFFFFFFFu || !WriteFile(file->handle, bytes, static_cast<DWORD>(count), &written, nullptr) ||
      written != count) {
    file->error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
    return false;
  }
  file->flushed = std::max(file->flushed, offset + count);
  return SeekOutput(file, file->flushed);
}

bool ReadOutputBytesAt(OutputFile* file, uint64_t offset, uint8_t* bytes, size_t count) {
  if (file->error != 0 || offset + count > file->flushed + file->buffer.size()) return false;
  if (offset >= file->flushed) {
    const auto from = file->buffer.begin() + static_cast<std::ptrdiff_t>(offset - file->flushed);
    std::copy(from, from + static_cast<std::ptrdiff_t>(count), bytes);
    return true;
  }
  if (!FlushOutput(file) || !SeekOutput(file, offset)) return false;
  DWORD got = 0;
  const bool read = count <= 0xFFFFFFFFu && ReadFile(file->handle, bytes, static_cast<DWORD>(count), &got, nullptr) && got == count;
  if (!read) file->error = GetLastError() != 0 ? GetLastError() : ERROR_READ_FAULT;
  return read && SeekOutput(file, file->flushed);
}

bool CloseOutputHandle(OutputFile* file) {
  bool flushed = file->error == 0 && FlushOutput(file);
  if (file->handle != INVALID_HANDLE_VALUE && !CloseHandle(file->handle) && flushed) {
    file->error = GetLastError();
    flushed = false;
  }
  file->handle = INVALID_HANDLE_VALUE;
  return flushed;
}

namespace {

// Tries 10 ms apart, a tenth of a second in all: far longer than another run holds a name while
// it probes or moves a file, far shorter than a user waits to hear that a program holds it.
constexpr int kBusyTries = 10;

}  // namespace

DWORD OutputTargetProblem(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  // Wine replaces a read-only file as if it were not; Windows refuses. Either way it stays.
  if (attributes & FILE_ATTRIBUTE_READONLY) return ERROR_FILE_READ_ONLY;
  // Replacing takes the right to delete it, which every program that has it open must share.
  // Another run probing or moving its own result over the same name (two batches into one
  // folder) holds it for a moment only: a few short tries pass that, a program that has it open
  // holds it for longer.
  for (int attempt = 0;; ++attempt) {
    HANDLE probe = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      return 0;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return 0;
    if (attempt == kBusyTries) return ERROR_SHARING_VIOLATION;
    Sleep(10);
  }
}

namespace {

// Moves the still open temporary file over its path, by its own handle: between its writing and
// its move no other run can take it for a leftover.
bool MoveIntoPlace(OutputFile* file) {
  const size_t nameBytes = file->path.size() * sizeof(wchar_t);
  std::vector<uint8_t> storage(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(file->path.begin(), file->path.end(), rename->FileName);
  if (SetFileInformationByHandle(file->handle, FileRenameInfo, rename, static_cast<DWORD>(storage.size()))) return true;
  file->error = GetLastError();
  return false;
}

}  // namespace

bool FinishOutputFile(OutputFile* file) {
  if (file->error != 0 || !FlushOutput(file)) return false;
  // Another run moving its own result over the same name holds it for a moment (two batches into
  // one folder): a few short tries pass that. A file that is read-only fails at once, one that
  // another program has open after those tries, each with its own words.
  for (int attempt = 0;; ++attempt) {
    DWORD problem = OutputTargetProblem(file->path);
    if (problem != 0) {
      file->error = problem;
      return false;
    }
    if (MoveIntoPlace(file)) break;
    const bool busy = file->error == ERROR_ACCESS_DENIED || file->error == ERROR_SHARING_VIOLATION;
    if (!busy || attempt == kBusyTries) return false;
    Sleep(10);
    file->error = 0;
  }
  file->temporary.clear();
  return CloseOutputHandle(file);
}

void RemoveLeftoversIn(const std::wstring& folder) {
  static std::mutex lock;
  static std::set<std::wstring> cleaned;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!cleaned.insert(folder).second) return;
  }
  std::wstring prefix = folder;
  if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((prefix + L"*.wakusen-part").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    uint32_t owner = 0;
    // A live run holds each of its temporary files open, shared with nobody, so that removing
    // one fails: what can be removed is a dead run's, whatever its process id (Wine gives ids
    // again soon, so an id cannot tell a dead run from a live one).
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && TemporaryOutputOwner(found.cFileName, &owner)) {
      DeleteFileW((prefix + found.cFileName).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}
