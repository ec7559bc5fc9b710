/*
 * Takes flock locks on directories by repeating non-blocking attempts until one succeeds or the
 * time limit passes, and blocks termination signals for a scope. A DirectoryLock owns its
 * descriptor, and closing it drops the lock, so destroying or overwriting the object is how the
 * lock is given up.
 */
#include "internal/platform/file_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "internal/platform/fs.h"

namespace qen::platform {

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    // Drops the lock this object already holds first, so its descriptor is not leaked.
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DirectoryLock::~DirectoryLock() { release(); }

void DirectoryLock::release() {
  // Closing the only descriptor drops the flock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<DirectoryLock> LockDirectory(const std::string& dir, LockMode mode, const LockWait& wait) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return DirectoryLock();
    return SystemError(errno, "lock", dir);
  }
  // Because the lock owns the descriptor from here, every failure return below closes it.
  DirectoryLock lock(fd);
  const int operation = (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const auto start = std::chrono::steady_clock::now();
  bool noticed = false;
  for (;;) {
    if (::flock(fd, operation) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return SystemError(errno, "lock", dir);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= wait.giveUpAfter) {
      // Converts to seconds for the message: {:g} prints 60000 ms as 60 and 60 ms as 0.06.
      const std::chrono::duration<double> bound = wait.giveUpAfter;
      return Error(fmt::format(
          "gave up after {:g} seconds waiting for another qen process to finish with {}",
          bound.count(), wait.subject.empty() ? dir : wait.subject));
    }
    if (!noticed && waited >= wait.noticeAfter) {
      noticed = true;
      if (wait.onWaiting) wait.onWaiting();
    }
    // Polling keeps the wait bounded without a timer signal; 20 ms is short next to a commit.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TerminationSignalsBlocked::TerminationSignalsBlocked() {
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  // Keeps the mask from before blocking, so the destructor restores it exactly, even when some of
  // these signals were already blocked.
  pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

TerminationSignalsBlocked::~TerminationSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace qen::platform
