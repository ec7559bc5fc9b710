#include "internal/platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "internal/base/text.h"
#include "internal/platform/fs.h"

namespace qen::platform {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalWidth(int fd) {
  constexpr int kDefaultWidth = 80;
  if (!IsTerminal(fd)) return kDefaultWidth;
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return kDefaultWidth;
  return ws.ws_col;
}

namespace {

// Puts the terminal back the way it was on every way out.
class TerminalModeGuard {
 public:
  TerminalModeGuard(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  TerminalModeGuard(const TerminalModeGuard&) = delete;
  TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;
  ~TerminalModeGuard() { tcsetattr(fd_, TCSANOW, &saved_); }

 private:
  int fd_;
  termios saved_;
};

// Set by the interrupt handler that is in place while a password is read.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void noteInterrupt(int /*signal*/) { interrupted = 1; }

// Turns Ctrl-C into a flag while it lives, so that the read can put the terminal back before
// the process ends. Without SA_RESTART the blocked read() returns EINTR.
class InterruptCatcher {
 public:
  InterruptCatcher() {
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    installed_ = sigaction(SIGINT, &action, &previous_) == 0;
  }
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
  ~InterruptCatcher() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

constexpr char kBackspace = '\b';
constexpr char kDelete = 0x7f;
constexpr char kEndOfTransmission = 0x04;

}  // namespace

Result<std::string> ReadPassword(int fd) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    const int err = errno;
    return Error::System(err, SystemErrorText(err));
  }
  const InterruptCatcher catcher;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;  // Ctrl-C still raises SIGINT, which the catcher turns into an error
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    const int err = errno;
    return Error::System(err, SystemErrorText(err));
  }
  const TerminalModeGuard guard(fd, saved);

  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = interrupted != 0 ? -1 : read(fd, &c, 1);
    if (interrupted != 0) {
      // The user's line ends here, as it would have with Enter; nothing is left to do if the
      // terminal is gone.
      [[maybe_unused]] const ssize_t written = write(fd, "\n", 1);
      return InterruptError();
    }
    if (n < 0 && errno == EINTR) continue;
    // A closed terminal reports end of input as 0 bytes or EIO; Ctrl-D arrives as a byte
    // because the terminal's line editing is off.
    const bool ended = n == 0 || (n < 0 && errno == EIO) || (n == 1 && c == kEndOfTransmission);
    if (ended) {
      if (!line.empty()) return line;
      return Error("unexpected end of input");
    }
    if (n < 0) {
      const int err = errno;
      return Error::System(err, SystemErrorText(err));
    }
    switch (c) {
      case '\r':
      case '\n':
        return line;
      case kBackspace:
      case kDelete:
        // Remove a whole character, not only the last byte of a multi-byte one.
        if (!line.empty()) line.resize(line.size() - DecodeLastRune(line).size);
        break;
      default:
        line += c;
    }
  }
}

Error InterruptError() { return Error::System(EINTR, "interrupted"); }

bool IsInterrupt(const Error& error) { return error.FindErrno() == EINTR; }

}  // namespace qen::platform
