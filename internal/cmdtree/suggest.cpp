/*
 * Builds the "Did you mean this?" hint for a mistyped word from the root's listed subcommands,
 * skipping "help". A name qualifies when, compared in ASCII lowercase, it is within edit distance
 * 2 of the word or starts with it, so "STAT" matches "status" by prefix.
 */
#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "internal/base/text.h"
#include "internal/cmdtree/tree.h"

namespace qen::cmdtree {
namespace {

constexpr std::size_t kSuggestionDistance = 2;

}  // namespace

namespace detail {

// Keeps a single row of the edit-distance table, holding the value diagonally above in diagonal;
// the distance is counted in bytes.
std::size_t LevenshteinDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace detail

std::string SuggestionsText(const Command& root, std::string_view word) {
  const std::string typed = ToLowerASCII(word);
  std::string text;
  for (const Command* child : ListedSubcommands(root)) {
    if (child->Name() == kHelpCommandName) continue;
    const std::string name = ToLowerASCII(child->Name());
    if (detail::LevenshteinDistance(typed, name) <= kSuggestionDistance ||
        StartsWith(name, typed)) {
      text += fmt::format("\t{}\n", child->Name());
    }
  }
  if (text.empty()) return text;
  return "\n\nDid you mean this?\n" + text;
}

}  // namespace qen::cmdtree
