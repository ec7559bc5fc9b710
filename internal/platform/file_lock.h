#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <string>

#include "internal/base/result.h"

namespace qen::platform {

enum class LockMode { Shared, Exclusive };

// An advisory lock (flock) on a directory, released when the object goes. Locking the
// directory itself leaves no lock file behind for users to ignore.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  explicit DirectoryLock(int fd) : fd_(fd) {}
  DirectoryLock(DirectoryLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  [[nodiscard]] bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

struct LockWait {
  // How long to wait quietly before onWaiting is called (once).
  std::chrono::milliseconds noticeAfter{500};
  // How long to wait in all before giving up.
  std::chrono::milliseconds giveUpAfter{60000};
  std::function<void()> onWaiting;
  // What the error after giving up names; the directory when empty.
  std::string subject;
};

// Takes the lock on dir, waiting for other holders as LockWait says. A directory that does not
// exist yields a lock that holds nothing: there is no project there to protect.
Result<DirectoryLock> LockDirectory(const std::string& dir, LockMode mode, const LockWait& wait);

// Blocks SIGINT, SIGTERM and SIGHUP for its lifetime, so an interrupt during a commit takes
// effect once the commit is complete, when the previous mask is restored.
class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked();
  TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
  TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;
  ~TerminationSignalsBlocked();

 private:
  sigset_t previous_{};
};

}  // namespace qen::platform
