/*
 * Builds the version banner from the build constants, and adds the commit in parentheses only when
 * one was recorded.
 */
#include "internal/qencli/version.h"

#include <fmt/format.h>

#include <string_view>

#include "internal/qencli/build_version.h"

namespace qen::qencli {

std::string versionText() {
  constexpr std::string_view commit = kBuildCommit;
  if (commit.empty()) return fmt::format("qen {}", kBuildVersion);
  return fmt::format("qen {} ({})", kBuildVersion, commit);
}

}  // namespace qen::qencli
