// The batch's memory budget: a claim that fits is taken at once, one that does not waits, and so
// does every claim after a waiting one; a claim above the whole runs alone; a stop ends a wait.
#include "host/image/memory_budget.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Waiter {
  std::atomic<bool> got{false};
  uint64_t taken = 0;
  bool result = false;
  std::thread thread;
};

void StartTaking(MemoryBudget* budget, uint64_t claim, const std::atomic<bool>* stop, Waiter* waiter) {
  waiter->thread = std::thread([=] {
    waiter->result = TakeMemory(budget, claim, stop, &waiter->taken);
    waiter->got = true;
  });
}

// Until `count` claims wait, or the one watched came through (a fault the test then reports):
// no time is judged, only what the budget holds.
void UntilWaiting(MemoryBudget* budget, size_t count, const Waiter& watched) {
  while (ClaimsWaiting(budget) < count && !watched.got) std::this_thread::yield();
}

}  // namespace

TEST(MemoryBudget, ClaimsBeyondWhatIsLeftWaitInTurnUntilMemoryIsGivenBack) {
  MemoryBudget budget(100);
  uint64_t first = 0, second = 0;
  ASSERT_TRUE(TakeMemory(&budget, 50, nullptr, &first));
  ASSERT_TRUE(TakeMemory(&budget, 10, nullptr, &second));
  EXPECT_EQ(budget.held, 60u);

  Waiter large, small;
  StartTaking(&budget, 41, nullptr, &large);  // one more than is left
  UntilWaiting(&budget, 1, large);
  EXPECT_FALSE(large.got) << "a claim over what is left was taken at once";
  // It would fit beside those held, but comes after a waiting one.
  StartTaking(&budget, 5, nullptr, &small);
  UntilWaiting(&budget, 2, small);
  EXPECT_FALSE(small.got) << "a later claim passed one that waits";
  EXPECT_EQ(budget.held, 60u);

  GiveBackMemory(&budget, first);
  large.thread.join();
  small.thread.join();
  EXPECT_TRUE(large.result && small.result);
  EXPECT_EQ(large.taken, 41u);
  EXPECT_EQ(budget.held, 10u + 41 + 5);
  EXPECT_LE(budget.peak, budget.total);
  EXPECT_EQ(ClaimsWaiting(&budget), 0u);
}

TEST(MemoryBudget, WhatFitsExactlyIsTakenAtOnceAndAClaimAboveTheWholeRunsAlone) {
  MemoryBudget budget(100);
  uint64_t some = 0, rest = 0;
  ASSERT_TRUE(TakeMemory(&budget, 60, nullptr, &some));
  ASSERT_TRUE(TakeMemory(&budget, 40, nullptr, &rest));  // the threshold's own value
  EXPECT_EQ(budget.held, 100u);
  GiveBackMemory(&budget, some);
  GiveBackMemory(&budget, rest);

  uint64_t huge = 0;
  ASSERT_TRUE(TakeMemory(&budget, UINT64_MAX, nullptr, &huge));
  EXPECT_EQ(huge, 100u);
  Waiter next;
  StartTaking(&budget, 1, nullptr, &next);
  UntilWaiting(&budget, 1, next);
  EXPECT_FALSE(next.got) << "a claim was taken beside one that holds the whole budget";
  GiveBackMemory(&budget, huge);
  next.thread.join();
  EXPECT_EQ(budget.held, 1u);
}

TEST(MemoryBudget, AStopEndsAWaitWithNothingTaken) {
  MemoryBudget budget(100);
  uint64_t all = 0;
  ASSERT_TRUE(TakeMemory(&budget, 100, nullptr, &all));
  std::atomic<bool> stop{false};
  Waiter waiting;
  StartTaking(&budget, 30, &stop, &waiting);
  UntilWaiting(&budget, 1, waiting);
  stop = true;
  waiting.thread.join();
  EXPECT_FALSE(waiting.result);
  EXPECT_EQ(budget.held, 100u);
  EXPECT_EQ(ClaimsWaiting(&budget), 0u);
  // Stopped, a claim that fits is still taken: the stop ends waits, the caller ends the work.
  GiveBackMemory(&budget, all);
  uint64_t after = 0;
  EXPECT_TRUE(TakeMemory(&budget, 30, &stop, &after));
}

TEST(MemoryBudget, AFileClaimsItsPixelsAndTwiceItsBytesBesideTheCodecs) {
  const uint64_t codecs = FileMemoryClaim(0, 0);
  EXPECT_GT(codecs, 0u);
  EXPECT_EQ(FileMemoryClaim(1000, 5000), codecs + 2000 + 5000);
  EXPECT_EQ(FileMemoryClaim(UINT64_MAX / 2, UINT64_MAX / 2), UINT64_MAX);  // saturated, never wrapped
}
