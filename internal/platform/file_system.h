#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace qen::platform {

// What a commit needs to know about a file that is about to be replaced (after links).
struct FileStat {
  bool isRegular = false;
  bool isDirectory = false;
  mode_t permissions = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// The file operations behind a multi-file commit, so tests can fail or stop one at any step.
// Errors carry the operating system's reason alone; callers name the file.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Absent when nothing exists at path (nor could, for a file on the way); links followed.
  virtual Result<std::optional<FileStat>> Stat(const std::string& path) = 0;
  // Refuses anything but a regular file, without blocking on a FIFO or reading a device.
  virtual Result<std::string> ReadFile(const std::string& path) = 0;
  // Creates a new file (never replacing one) with exactly these bytes, permissions and, where
  // the process may set them, owner and group, and flushes it to disk. Nothing is left behind
  // on failure.
  virtual Status WriteNewFile(const std::string& path, std::string_view content, mode_t mode,
                              std::optional<std::pair<uid_t, gid_t>> owner) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  virtual Status Remove(const std::string& path) = 0;
  // Makes the renames and removals in a directory durable.
  virtual Status SyncDirectory(const std::string& dir) = 0;
  virtual Status MakeDirs(const std::string& path, mode_t mode) = 0;
  // The names in a directory, without "." and "..".
  virtual Result<std::vector<std::string>> ListDirectory(const std::string& dir) = 0;
};

// The process's real file system.
FileSystem& RealFileSystem();

}  // namespace qen::platform
