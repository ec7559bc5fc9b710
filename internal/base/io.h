#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace qen {

// A source of bytes. Read returns the number of bytes placed in buf; 0 means end of input.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<std::size_t> Read(char* buf, std::size_t size) = 0;
};

// A sink of bytes. Write writes all of data or fails.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Status Write(std::string_view data) = 0;
};

// Reads from a fixed text; after the text it reports end of input, or the given error.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string data, std::optional<Error> errorAtEnd = std::nullopt);
  Result<std::size_t> Read(char* buf, std::size_t size) override;

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::optional<Error> errorAtEnd_;
};

// Collects everything written; can be told to fail once a number of bytes was taken.
class StringWriter : public Writer {
 public:
  StringWriter() = default;
  explicit StringWriter(std::size_t failAfter) : failAfter_(failAfter) {}
  Status Write(std::string_view data) override;
  [[nodiscard]] const std::string& str() const { return data_; }
  void clear() { data_.clear(); }

 private:
  std::string data_;
  std::optional<std::size_t> failAfter_;
};

// One line read by BufferedReader: the text up to and including the line feed, or up to
// the end of input, in which case `ended` is set.
struct Line {
  std::string text;
  bool ended = false;
};

// A buffered reader over another reader, shared by every question one command asks, so text
// typed ahead is never lost between two questions.
class BufferedReader {
 public:
  static constexpr std::size_t kDefaultSize = 4096;

  explicit BufferedReader(Reader& source, std::size_t size = kDefaultSize);

  // Reads up to and including the next line feed. At end of input the text read so far is
  // returned with `ended` set; any other read failure is returned as the error.
  Result<Line> ReadLine();

 private:
  Reader& source_;
  std::string buf_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace qen
