#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A strict reader of unified diffs, for tests that check a diff by applying it.
namespace qen::textdiff::testing {

// `a` with the diff applied, every line of it (each element ends with its own line end);
// nullopt when a hunk does not fit: a context or removed line that differs, a hunk that
// starts before the previous one ended or whose line counts disagree with its header.
std::optional<std::vector<std::string>> ApplyUnifiedDiff(const std::vector<std::string>& a,
                                                         std::string_view diff);

}  // namespace qen::textdiff::testing
