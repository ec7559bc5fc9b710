/*
 * Applies a unified diff to old lines and returns the new lines, or nullopt at the first point
 * where the diff does not fit. The diff is copied into owned lines that keep their LFs, and the
 * --- and +++ headers are skipped when present. Each hunk header's spans are parsed, then its body
 * is replayed against the old text. `next` marks the first old line not yet used, across all
 * hunks.
 */
#include "internal/textdiff/patch_for_tests.h"

#include <charconv>
#include <cstddef>

namespace qen::textdiff::testing {
namespace {

struct Span {
  std::size_t start = 0;  // 0-based first line
  std::size_t count = 0;
};

// "S,C" or "S" (one line); an empty span names the line before it.
std::optional<Span> parseSpan(std::string_view text) {
  Span span;
  std::size_t start = 0;
  const std::size_t comma = text.find(',');
  const std::string_view first = text.substr(0, comma);
  if (std::from_chars(first.data(), first.data() + first.size(), start).ptr !=
      first.data() + first.size()) {
    return std::nullopt;
  }
  span.count = 1;
  if (comma != std::string_view::npos) {
    const std::string_view second = text.substr(comma + 1);
    if (std::from_chars(second.data(), second.data() + second.size(), span.count).ptr !=
        second.data() + second.size()) {
      return std::nullopt;
    }
  }
  span.start = span.count == 0 ? start : start - 1;
  return span;
}

}  // namespace

std::optional<std::vector<std::string>> ApplyUnifiedDiff(const std::vector<std::string>& a,
                                                         std::string_view diff) {
  std::vector<std::string> lines;
  while (!diff.empty()) {
    const std::size_t end = diff.find('\n');
    // The last line may lack its LF, and then it runs to the end of the diff.
    const std::size_t length = end == std::string_view::npos ? diff.size() : end + 1;
    lines.emplace_back(diff.substr(0, length));
    diff.remove_prefix(length);
  }
  std::vector<std::string> out;
  std::size_t next = 0;  // the first line of `a` not yet copied
  std::size_t k = 0;
  if (k < lines.size() && lines[k].rfind("--- ", 0) == 0) ++k;
  if (k < lines.size() && lines[k].rfind("+++ ", 0) == 0) ++k;
  while (k < lines.size()) {
    const std::string& header = lines[k++];
    if (header.rfind("@@ -", 0) != 0) return std::nullopt;
    const std::size_t plus = header.find(" +");
    const std::size_t close = header.find(" @@", plus);
    if (plus == std::string::npos || close == std::string::npos) return std::nullopt;
    // The old span lies between "@@ -" and " +", and the new span lies between " +" and the " @@"
    // after it. Text after " @@" is not read.
    const auto oldSpan = parseSpan(std::string_view(header).substr(4, plus - 4));
    const auto newSpan = parseSpan(std::string_view(header).substr(plus + 2, close - plus - 2));
    // A hunk may not start before the previous one ended or past the end of a. Its counts are
    // checked against the body further down.
    if (!oldSpan || !newSpan || oldSpan->start < next || oldSpan->start > a.size()) {
      return std::nullopt;
    }
    out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(next),
               a.begin() + static_cast<std::ptrdiff_t>(oldSpan->start));
    next = oldSpan->start;
    std::size_t oldSeen = 0;
    std::size_t newSeen = 0;
    while (k < lines.size() && lines[k].rfind("@@ ", 0) != 0) {
      const std::string& line = lines[k++];
      const std::string body = line.substr(1);
      if (line.empty()) return std::nullopt;
      if (line[0] == ' ' || line[0] == '-') {
        // Context and removed lines must equal the next old line, LF included.
        if (next >= a.size() || a[next] != body) return std::nullopt;
        ++next;
        ++oldSeen;
        if (line[0] == ' ') {
          out.push_back(body);
          ++newSeen;
        }
      } else if (line[0] == '+') {
        out.push_back(body);
        ++newSeen;
      } else {
        return std::nullopt;
      }
    }
    // The number of lines replayed must match the counts in the header's spans.
    if (oldSeen != oldSpan->count || newSeen != newSpan->count) return std::nullopt;
  }
  // With an empty diff no hunk runs, and this copies all of a.
  out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(next), a.end());
  return out;
}

}  // namespace qen::textdiff::testing
