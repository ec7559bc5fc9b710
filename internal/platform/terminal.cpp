#include "internal/platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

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
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;  // an interrupt still ends the process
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
    const ssize_t n = read(fd, &c, 1);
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

}  // namespace qen::platform
