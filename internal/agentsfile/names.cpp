/*
 * Cleans and edits lists of names, each function building a new vector and leaving its arguments
 * untouched. uniqueNamesPreserveOrder does the trimming, blank dropping and first-occurrence
 * deduplication that every other list function finishes with, and all but diffNames add a sort.
 * Matching against a `name` or `after` argument is exact and untrimmed and happens before
 * cleaning, so a padded element can escape the match and still come out trimmed.
 */
#include "internal/agentsfile/names.h"

#include <algorithm>
#include <unordered_set>

#include "internal/base/text.h"

namespace qen::agentsfile {

std::vector<std::string> uniqueNamesPreserveOrder(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  // Most lists hold a name or two; a hash set pays off only for longer ones.
  constexpr std::size_t kShortList = 8;
  if (names.size() <= kShortList) {
    for (const std::string& name : names) {
      const std::string_view trimmed = TrimSpace(name);
      // On this path a repeat is found by scanning the output, which never holds more than eight
      // names.
      if (trimmed.empty() || std::find(out.begin(), out.end(), trimmed) != out.end()) continue;
      out.emplace_back(trimmed);
    }
    return out;
  }
  // The set holds views into the strings of `names`, which stay alive and unchanged for the whole
  // loop.
  std::unordered_set<std::string_view> seen;
  seen.reserve(names.size());
  for (const std::string& name : names) {
    const std::string_view trimmed = TrimSpace(name);
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    out.emplace_back(trimmed);
  }
  return out;
}

std::vector<std::string> sortedUniqueNames(const std::vector<std::string>& names) {
  std::vector<std::string> out = uniqueNamesPreserveOrder(names);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> addName(const std::vector<std::string>& names, std::string_view name) {
  std::vector<std::string> out = names;
  if (std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
  return sortedUniqueNames(out);
}

std::vector<std::string> removeName(const std::vector<std::string>& names, std::string_view name) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) {
    if (n != name) out.push_back(n);
  }
  return sortedUniqueNames(out);
}

std::vector<std::string> diffNames(const std::vector<std::string>& before,
                                   const std::vector<std::string>& after) {
  const std::unordered_set<std::string_view> later(after.begin(), after.end());
  std::vector<std::string> out;
  for (const std::string& name : before) {
    if (!later.contains(name)) out.push_back(name);
  }
  return uniqueNamesPreserveOrder(out);
}

std::string joinNames(const std::vector<std::string>& names) { return Join(names, ", "); }

}  // namespace qen::agentsfile
