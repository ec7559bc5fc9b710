/*
 * Exercises the lock in every pairing of modes, the missing-directory case, and the deferral of a
 * signal raised while termination signals are blocked.
 */
#include "internal/platform/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include "internal/fakes/temp_dir.h"

namespace qen::platform {
namespace {

using std::chrono::milliseconds;

TEST(DirectoryLockTest, ModesExcludeEachOtherAsTheyShould) {
  const struct {
    const char* name;
    LockMode held;
    LockMode wanted;
    bool granted;
  } cases[] = {
      {"readers share", LockMode::Shared, LockMode::Shared, true},
      {"a writer waits for a reader", LockMode::Shared, LockMode::Exclusive, false},
      {"a reader waits for a writer", LockMode::Exclusive, LockMode::Shared, false},
      {"writers exclude each other", LockMode::Exclusive, LockMode::Exclusive, false},
  };
  fakes::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // flock ties a lock to its open file description, so two LockDirectory calls in one process
    // conflict just as two processes would.
    auto held = LockDirectory(dir.path(), c.held, {});
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(held->held());
    int notices = 0;
    // Notices after 10 ms and gives up after 60 ms, so a refused lock calls onWaiting once and
    // fails with the 0.06-second message.
    LockWait wait{milliseconds(10), milliseconds(60), [&notices] { ++notices; }, ""};
    auto wanted = LockDirectory(dir.path(), c.wanted, wait);
    EXPECT_EQ(wanted.ok(), c.granted);
    EXPECT_EQ(notices, c.granted ? 0 : 1);
    if (!c.granted) {
      EXPECT_EQ(wanted.error().Text(),
                "gave up after 0.06 seconds waiting for another qen process to finish with " +
                    dir.path());
      // Releasing the first lock shows that the refusal came from it; in granted cases both locks
      // go at the end of the iteration.
      held->release();
      EXPECT_TRUE(LockDirectory(dir.path(), c.wanted, wait).ok());
    }
  }
}

TEST(DirectoryLockTest, MissingDirectoryHoldsNothing) {
  fakes::TempDir dir;
  auto lock = LockDirectory(dir.file("missing"), LockMode::Exclusive, {});
  ASSERT_TRUE(lock.ok());
  EXPECT_FALSE(lock->held());
}

std::atomic<int> delivered{0};

TEST(TerminationSignalsBlockedTest, SignalWaitsUntilTheEndOfTheScope) {
  const auto old = std::signal(SIGTERM, [](int) { ++delivered; });
  {
    const TerminationSignalsBlocked blocked;
    // Raising while blocked leaves SIGTERM pending instead of running the handler.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(delivered.load(), 0);
  }
  EXPECT_EQ(delivered.load(), 1);
  std::signal(SIGTERM, old);
}

}  // namespace
}  // namespace qen::platform
