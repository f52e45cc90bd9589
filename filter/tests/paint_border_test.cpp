// PaintBorder's row buffer: one moveable, zeroed block of 3W + 100 bytes a call, locked, and
// unlocked and freed before the call returns, also when it cannot be locked. The test stands in
// for the global memory calls at link time (mingw calls an import through its __imp_ pointer,
// and a definition here is taken before the import library's) and counts the live blocks.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "filter/filter.h"

namespace {

struct Block {
  UINT flags;
  SIZE_T bytes;
};

std::vector<Block> allocations;
std::set<HGLOBAL> liveBlocks;
std::vector<HGLOBAL> unlocked, freed;
bool failAllocation = false, failLock = false;

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

HGLOBAL WINAPI GlobalAllocStandIn(UINT flags, SIZE_T bytes) {
  allocations.push_back(Block{flags, bytes});
  if (failAllocation) return nullptr;
  HGLOBAL block = Real<HGLOBAL(WINAPI*)(UINT, SIZE_T)>("GlobalAlloc")(flags, bytes);
  if (block != nullptr) liveBlocks.insert(block);
  return block;
}

LPVOID WINAPI GlobalLockStandIn(HGLOBAL block) {
  if (failLock) return nullptr;
  return Real<LPVOID(WINAPI*)(HGLOBAL)>("GlobalLock")(block);
}

BOOL WINAPI GlobalUnlockStandIn(HGLOBAL block) {
  unlocked.push_back(block);
  return Real<BOOL(WINAPI*)(HGLOBAL)>("GlobalUnlock")(block);
}

HGLOBAL WINAPI GlobalFreeStandIn(HGLOBAL block) {
  freed.push_back(block);
  liveBlocks.erase(block);
  return Real<HGLOBAL(WINAPI*)(HGLOBAL)>("GlobalFree")(block);
}

}  // namespace

extern "C" {
void* globalAllocImport __asm__("__imp_GlobalAlloc") = reinterpret_cast<void*>(GlobalAllocStandIn);
void* globalLockImport __asm__("__imp_GlobalLock") = reinterpret_cast<void*>(GlobalLockStandIn);
void* globalUnlockImport __asm__("__imp_GlobalUnlock") = reinterpret_cast<void*>(GlobalUnlockStandIn);
void* globalFreeImport __asm__("__imp_GlobalFree") = reinterpret_cast<void*>(GlobalFreeStandIn);
}

namespace {

int32_t writerCalls;

int32_t CountRun(int32_t, int32_t, int32_t, const uint8_t*, int32_t) {
  ++writerCalls;
  return 0;
}

void StartCounting() {
  allocations.clear();
  unlocked.clear();
  freed.clear();
  liveBlocks.clear();
  writerCalls = 0;
}

TEST(PaintBorderRowBuffer, OneZeroedMoveableBlockACallGivenBack) {
  const FilterImage image{50, 40};
  const SpanWriter writer = CountRun;
  // name, settings: from the dialog, damaged, thickness 0 (no call, the block all the same)
  const struct {
    const char* name;
    BorderSettings settings;
    int32_t calls;
  } cases[] = {
      {"the defaults", {1, 2, 3, 16, 16, 2}, 4 + 4 * 8},
      {"a damaged inset", {1, 2, 3, -1000, 16, 2}, 4},
      {"thickness 0", {1, 2, 3, 16, 16, 0}, 0},
  };
  for (const auto& c : cases) {
    StartCounting();
    borderSettings = c.settings;
    EXPECT_EQ(PaintBorder(&image, &writer), 1) << c.name;
    EXPECT_EQ(writerCalls, c.calls) << c.name;
    ASSERT_EQ(allocations.size(), 1u) << c.name;
    EXPECT_EQ(allocations[0].flags, static_cast<UINT>(GMEM_MOVEABLE | GMEM_ZEROINIT)) << c.name;
    EXPECT_EQ(allocations[0].bytes, 3u * 50 + 100) << c.name;
    ASSERT_EQ(freed.size(), 1u) << c.name;
    EXPECT_EQ(unlocked, freed) << c.name << ": unlocked and freed by the one handle";
    EXPECT_TRUE(liveBlocks.empty()) << c.name;
  }
}

TEST(PaintBorderRowBuffer, ABlockThatCannotBeHadOrLockedFailsWithoutACall) {
  const FilterImage image{50, 40};
  const SpanWriter writer = CountRun;
  borderSettings = BorderSettings{0, 0, 0, 16, 16, 2};

  StartCounting();
  failAllocation = true;
  EXPECT_EQ(PaintBorder(&image, &writer), 0);
  failAllocation = false;
  EXPECT_EQ(writerCalls, 0);

  StartCounting();
  failLock = true;
  EXPECT_EQ(PaintBorder(&image, &writer), 0);
  failLock = false;
  EXPECT_EQ(writerCalls, 0);
  EXPECT_EQ(allocations.size(), 1u);
  EXPECT_TRUE(liveBlocks.empty()) << "the block that could not be locked is freed";
}

}  // namespace
