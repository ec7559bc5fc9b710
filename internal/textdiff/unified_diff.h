#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/textdiff/sequence_matcher.h"

namespace qen::textdiff {

struct UnifiedDiffOptions {
  std::string fromFile;
  std::string toFile;
  std::size_t context = 3;
};

// The unified diff from `a` to `b`: the "--- fromFile" and "+++ toFile" header lines (no
// dates), then one "@@ -R1 +R2 @@" hunk per group of changes. Every element of `a` and `b` is
// one line with its own line end, written as it is. Equal lists give an empty string.
std::string UnifiedDiff(const std::vector<std::string>& a, const std::vector<std::string>& b,
                        const UnifiedDiffOptions& options);
// The same from matching blocks of `a` and `b` that end with the sentinel.
std::string UnifiedDiff(const std::vector<std::string>& a, const std::vector<std::string>& b,
                        const std::vector<Match>& blocks, const UnifiedDiffOptions& options);
std::string UnifiedDiff(std::span<const std::string_view> a, std::span<const std::string_view> b,
                        const std::vector<Match>& blocks, const UnifiedDiffOptions& options);

}  // namespace qen::textdiff
