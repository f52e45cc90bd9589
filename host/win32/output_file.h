// Output files on the Windows side: written under a temporary name beside their final path and
// moved into place.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// A file written under a temporary name beside its final path and moved over it at the end;
// dropped unfinished, the temporary file is removed.
struct OutputFile {
  std::wstring path;
  std::wstring temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::vector<uint8_t> buffer;
  uint64_t flushed = 0;  // bytes in the file ahead of the buffer
  DWORD error = 0;  // the first system error
  const std::atomic<bool>* stop = nullptr;  // once true, writing fails with ERROR_OPERATION_ABORTED
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();
};

// Creates the temporary file; false with file->error set when it cannot be.
bool BeginOutputFile(const std::wstring& path, OutputFile* file);
bool WriteOutputBytes(OutputFile* file, const uint8_t* bytes, size_t count);
// At any offset (a writer going back to patch what it wrote), and read back what was written.
bool WriteOutputBytesAt(OutputFile* file, uint64_t offset, const uint8_t* bytes, size_t count);
bool ReadOutputBytesAt(OutputFile* file, uint64_t offset, uint8_t* bytes, size_t count);
// Closes the temporary file.
bool CloseOutputHandle(OutputFile* file);
// Flushes, moves the temporary file into place and closes it. A target that is read-only fails
// with ERROR_FILE_READ_ONLY, one that another program has open with ERROR_SHARING_VIOLATION.
bool FinishOutputFile(OutputFile* file);

// Why an existing file at `path` cannot be replaced: ERROR_FILE_READ_ONLY,
// ERROR_SHARING_VIOLATION (another program has it open), or 0 (none seen; also where none is).
DWORD OutputTargetProblem(const std::wstring& path);

// The temporary name for a final path: unique to this process and call.
std::wstring TemporaryNameFor(const std::wstring& path);

// Removes the temporary files in the folder that runs of this program left behind when they were
// killed: only names of that form, and only those no live run holds open. Once a folder per process.
void RemoveLeftoversIn(const std::wstring& folder);

