// Files for the readers' tests: a temporary folder removed at exit, whole files read and
// written, and the output of a command (ImageMagick's decoding, the suites' folder).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

namespace test_files {

// Removed at exit with what a failed case left in it.
inline std::string TempDir() {
  static char folder[] = "/tmp/wakusen_reader_test.XXXXXX";
  static bool made = [] {
    std::atexit([] {
      if (std::system((std::string("rm -rf ") + folder).c_str()) != 0) std::remove(folder);
    });
    return mkdtemp(folder) != nullptr;
  }();
  return made ? folder : "/tmp";
}

inline std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> RunOutput(const std::string& command) {
  std::vector<uint8_t> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
  pclose(pipe);
  return out;
}

}  // namespace test_files
