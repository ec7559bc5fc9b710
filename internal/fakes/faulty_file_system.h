#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/file_system.h"

namespace qen::fakes {

// The real file system, with one change counted as a step at a time (every write, rename,
// removal, directory sync or creation). At step failAt the operation fails with EIO; with
// crash, that step and everything after it fail too, as if the process had died there.
class FaultyFileSystem final : public platform::FileSystem {
 public:
  FaultyFileSystem(std::size_t failAt, bool crash) : failAt_(failAt), crash_(crash) {}

  // Whether the fault was reached.
  [[nodiscard]] bool struck() const { return steps_ >= failAt_; }

  Result<std::optional<platform::FileStat>> Stat(const std::string& path) override;
  Result<std::string> ReadFile(const std::string& path) override;
  Status WriteNewFile(const std::string& path, std::string_view content, mode_t mode,
                      std::optional<std::pair<uid_t, gid_t>> owner) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status SyncDirectory(const std::string& dir) override;
  Status MakeDirs(const std::string& path, mode_t mode) override;
  Result<std::vector<std::string>> ListDirectory(const std::string& dir) override;

 private:
  // The error of this step, if it fails.
  std::optional<Error> step();
  [[nodiscard]] std::optional<Error> dead() const;

  std::size_t failAt_;
  bool crash_;
  std::size_t steps_ = 0;
  platform::FileSystem& real_ = platform::RealFileSystem();
};

}  // namespace qen::fakes
