/*
 * Implements a reader over a fixed string, a writer that runs out of room after a set byte count,
 * and a line reader. The line reader keeps unread bytes in a fixed-size buffer between calls, so
 * each ReadLine continues where the last one stopped.
 */
#include "internal/base/io.h"

#include <algorithm>
#include <cstring>

namespace qen {

StringReader::StringReader(std::string data, std::optional<Error> errorAtEnd)
    : data_(std::move(data)), errorAtEnd_(std::move(errorAtEnd)) {}

Result<std::size_t> StringReader::Read(char* buf, std::size_t size) {
  if (pos_ >= data_.size()) {
    if (errorAtEnd_) return *errorAtEnd_;
    return std::size_t{0};
  }
  // Copies at most size bytes per call. A size of 0 returns 0 even before the end, which callers
  // take as end of input.
  const std::size_t n = std::min(size, data_.size() - pos_);
  std::memcpy(buf, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

Status StringWriter::Write(std::string_view data) {
  if (failAfter_) {
    // Example: with a limit of 3 and "ab" already held, writing "cd" keeps "c" and fails.
    const std::size_t room = *failAfter_ > data_.size() ? *failAfter_ - data_.size() : 0;
    if (data.size() > room) {
      data_.append(data.substr(0, room));
      return Error("write: no space left on device");
    }
  }
  data_.append(data);
  return {};
}

BufferedReader::BufferedReader(Reader& source, std::size_t size)
    : source_(source), buf_(size, '\0') {}

Result<Line> BufferedReader::ReadLine() {
  Line line;
  for (;;) {
    const char* begin = buf_.data() + start_;
    const char* stop = buf_.data() + end_;
    const char* lf = std::find(begin, stop, '\n');
    if (lf != stop) {
      line.text.append(begin, lf + 1);
      // start_ moves just past the line feed, and the bytes after it stay for the next call.
      start_ += static_cast<std::size_t>(lf + 1 - begin);
      return line;
    }
    line.text.append(begin, stop);
    // The buffer is fully consumed, so the next read refills it from the start.
    start_ = end_ = 0;
    auto n = source_.Read(buf_.data(), buf_.size());
    // A read error discards the partial line gathered so far.
    if (!n) return n.error();
    if (*n == 0) {
      line.ended = true;
      return line;
    }
    end_ = *n;
  }
}

}  // namespace qen
