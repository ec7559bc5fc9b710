/*
 * Makes a unique directory by handing mkdtemp an XXXXXX pattern under the system temp path, and
 * aborts with a perror message if either step fails. The destructor removes the whole tree and
 * ignores errors, and file() joins with "/".
 */
#include "internal/fakes/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qen::fakes {

TempDir::TempDir() {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "qen-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so pattern holds the final path afterwards.
  if (ec || mkdtemp(pattern.data()) == nullptr) {
    std::perror("cannot create a temporary directory");
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

}  // namespace qen::fakes
