#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace qen::textdiff::detail {

// Serves the tests and the fuzzers, not qen itself: applies a diff written by UnifiedDiff to
// the old lines it was made from and returns the new lines. Every old line must end in "\n",
// as the lines qen diffs do, so that each line of the diff is one line of the text. Fails on
// anything UnifiedDiff would not write: missing headers, a hunk whose range does not match its
// lines or overlaps the one before, a context or removed line that differs from the old text.
Result<std::vector<std::string>> ApplyUnifiedDiff(const std::vector<std::string>& oldLines,
                                                  std::string_view diff);

}  // namespace qen::textdiff::detail
