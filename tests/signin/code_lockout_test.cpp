/*
 * Checks the per-profile count of wrong codes and the lock it leads to. The count lives in a file
 * in the given directory, so another CodeLockout on that directory carries on from it. Time comes
 * from a clock passed in, in milliseconds.
 */
#include "signin/code_lockout.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "access/temp_dir.hpp"

namespace brivel::signin {
namespace {

TEST(CodeLockout, FourthFailureLocksForTenMinutesAcrossARestart) {
  access::testing::TempDir dir;
  std::int64_t now = 1'700'000'000'000;
  // Captured by reference, so raising now moves time for lockouts already built.
  auto clock = [&] { return now; };
  {
    CodeLockout lockout(dir.path(), clock);
    for (int i = 1; i <= 3; ++i) {
      auto record = lockout.recordFailure("p1");
      EXPECT_EQ(record.attempts, i);
      EXPECT_FALSE(record.lockedUntil);
      EXPECT_FALSE(lockout.check("p1").locked);
    }
  }
  // A new program run reads the same counts.
  CodeLockout lockout(dir.path(), clock);
  auto fourth = lockout.recordFailure("p1");
  EXPECT_EQ(fourth.attempts, 4);
  ASSERT_TRUE(fourth.lockedUntil);
  EXPECT_EQ(*fourth.lockedUntil, now + 600000);
  EXPECT_FALSE(lockout.check("p2").locked) << "counts are per profile";

  now += 599'000;
  auto during = CodeLockout(dir.path(), clock).check("p1");
  EXPECT_TRUE(during.locked);
  // 599000 of the 600000 ms have passed, which leaves 1000.
  EXPECT_EQ(during.remainingMs, 1000);

  now += 1000;
  // At exactly lockedUntil the lock is already over.
  EXPECT_FALSE(lockout.check("p1").locked);
  // The count started again from zero.
  EXPECT_EQ(lockout.recordFailure("p1").attempts, 1);
}

TEST(CodeLockout, ClearForgetsTheCountAndAnUnreadableFileCountsAsNoFailure) {
  access::testing::TempDir dir;
  CodeLockout lockout(dir.path(), [] { return std::int64_t{0}; });
  lockout.recordFailure("p1");
  lockout.recordFailure("p1");
  lockout.clear("p1");
  EXPECT_EQ(lockout.recordFailure("p1").attempts, 1);

  std::ofstream(dir.path() / kLockoutFile) << "not json";
  EXPECT_FALSE(lockout.check("p1").locked);
}

}  // namespace
}  // namespace brivel::signin
