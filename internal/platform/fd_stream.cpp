/*
 * Implements the descriptor reader and writer on read(2) and write(2), retrying any call a signal
 * interrupts.
 */
#include "internal/platform/fd_stream.h"

#include <unistd.h>

#include <cerrno>

#include "internal/platform/fs.h"

namespace qen::platform {

Result<std::size_t> FdReader::Read(char* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buf, size);
    // Zero means end of input, or a zero-size request, and is returned as is.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return SystemError(errno, "read", name_);
  }
}

Status FdWriter::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno, "write", name_);
    }
    // A short write is continued from where it stopped until all data is written.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace qen::platform
