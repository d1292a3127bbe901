/*
 * Checks that the lock can be taken again by the thread that holds it, shuts other threads out,
 * and is released by its guard at scope exit.
 */
#include "ZELKDB/common/ZRXCritical.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace zelkdb {
namespace {

TEST(ZRXCriticalTest, OwnerMayLockAgain) {
  std::unique_ptr<IZRXCritical> lock = std::make_unique<ZRXCriticalWin>();
  ZRXGuard outer(lock.get());
  ZRXGuard inner(lock.get());
  EXPECT_TRUE(lock->tryLock());
  // Gives back the tryLock above; the two guards release their own holds.
  lock->unlock();
}

TEST(ZRXCriticalTest, GuardReleasesOnScopeExitAndBlocksOtherThreads) {
  ZRXCriticalWin lock;
  std::atomic<bool> otherGotIt{true};
  {
    ZRXGuard guard(&lock);
    std::thread other([&] {
      otherGotIt = lock.tryLock();
      if (otherGotIt) lock.unlock();
    });
    // Joined inside the guard's scope, so the attempt surely happens while the lock is held.
    other.join();
  }
  EXPECT_FALSE(otherGotIt);

  std::thread after([&] {
    otherGotIt = lock.tryLock();
    if (otherGotIt) lock.unlock();
  });
  after.join();
  EXPECT_TRUE(otherGotIt);
}

TEST(ZRXCriticalTest, GuardWithNullLockDoesNothing) {
  ZRXGuard guard(nullptr);
  SUCCEED();
}

}  // namespace
}  // namespace zelkdb
