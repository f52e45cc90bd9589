// LoadSettings and SaveSettings on real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/filter.h"

namespace {

// The process ID in the name keeps test runs going on at once out of each other's files. The
// result of CreateDirectoryA is ignored, so a folder that is already there serves as well.
std::string TestFolder() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string folder = std::string(temp) + "wakusen-settings-" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// The buffer is larger than the 24 bytes expected, so a file that is too long gives a longer
// vector and fails the comparison. A file that cannot be opened gives an empty one.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes(64);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

bool Same(const BorderSettings& a, const BorderSettings& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(SettingsFile, SaveWritesTheTwentyFourBytesAndLoadReadsThemBack) {
  std::string folder = TestFolder();
  std::string path = folder + "vk_sarno.dat";
  const BorderSettings values[] = {{255, 255, 255, 8, 4, 3}, {300, -1, 0, -16, 0, 0}};
  for (const BorderSettings& s : values) {
    borderSettings = s;
    ASSERT_EQ(SaveSettings(folder.c_str()), 1);
    std::vector<uint8_t> expected(24);
    SettingsToBytes(s, expected.data());
    EXPECT_EQ(ReadWholeFile(path), expected) << "red " << s.red;
    // Cleared so that values left from the save cannot pass for loaded ones.
    borderSettings = BorderSettings{};
    EXPECT_EQ(LoadSettings(folder.c_str()), 1);
    EXPECT_TRUE(Same(borderSettings, s)) << "values outside the dialog's ranges pass unchanged";
  }
  DeleteFileA(path.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST(SettingsFile, AFileHeldOpenForWritingCountsAsMissing) {
  std::string folder = TestFolder();
  std::string path = folder + "vk_sarno.dat";
  borderSettings = BorderSettings{1, 2, 3, 4, 5, 6};
  ASSERT_EQ(SaveSettings(folder.c_str()), 1);
  // This handle has write access, so Windows refuses a later open that does not grant
  // FILE_SHARE_WRITE, although the handle itself shares reading and writing.
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  LoadSettings(folder.c_str());
  EXPECT_TRUE(Same(borderSettings, BorderSettings{0, 0, 0, 16, 16, 2}));
  // Closed before the delete: the handle does not share deletion, so DeleteFileA would fail and
  // leave the folder non-empty.
  CloseHandle(writer);
  DeleteFileA(path.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST(SettingsFile, SaveFailsWhereNoFileCanBeCreated) {
  std::string folder = TestFolder();
  std::string missing = folder + "no such folder\\";
  EXPECT_EQ(SaveSettings(missing.c_str()), 0);
  // At least 17 characters of folder name + 244 + 12 of file name = 273, past MAX_PATH (260)
  // whatever the temp path.
  std::string tooLong = folder + std::string(244, 'x');
  EXPECT_EQ(SaveSettings(tooLong.c_str()), 0) << "a path that does not fit is not created";
  EXPECT_EQ(SaveSettings(nullptr), 0);
  RemoveDirectoryA(folder.c_str());
}
