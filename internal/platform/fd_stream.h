#pragma once

#include <string>

#include "internal/base/io.h"

namespace qen::platform {

// Reads a file descriptor (standard input) with read(2).
class FdReader final : public Reader {
 public:
  FdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Result<std::size_t> Read(char* buf, std::size_t size) override;
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
  std::string name_;
};

// Writes a file descriptor (standard output or error) with write(2), unbuffered.
class FdWriter final : public Writer {
 public:
  FdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Status Write(std::string_view data) override;

 private:
  int fd_;
  std::string name_;
};

}  // namespace qen::platform
