/*
 * Applies a unified diff to a list of old lines and rebuilds the new list, failing with a message
 * that names the offending diff line. The diff is cut into lines that keep their LF and checked
 * for the two file headers, then read hunk by hunk. For each hunk the header ranges are parsed,
 * old lines up to the hunk are copied, and the body is checked against the old text while context
 * and added lines are appended. oldAt and out.size() carry the old and new positions from hunk to
 * hunk.
 */
#include "internal/textdiff/patch.h"

#include <fmt/format.h>

#include <charconv>
#include <cstddef>
#include <optional>

namespace qen::textdiff::detail {
namespace {

struct Range {
  std::size_t start;
  std::size_t count;
};

// The lines of the diff, each with its "\n" (the last one may lack it).
std::vector<std::string_view> splitDiffLines(std::string_view diff) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < diff.size()) {
    const std::size_t end = diff.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(diff.substr(start));
      break;
    }
    // The view keeps its LF, so it compares equal to an old line that ends in one.
    lines.push_back(diff.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

std::optional<std::size_t> parseNumber(std::string_view text) {
  std::size_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Only a whole unsigned number passes. Trailing text such as "3x" stops from_chars before end,
  // and a value too large for size_t sets ec.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// "START,COUNT" or "START" (a count of one).
std::optional<Range> parseRange(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    const std::optional<std::size_t> start = parseNumber(text);
    if (!start) return std::nullopt;
    return Range{*start, 1};
  }
  const std::optional<std::size_t> start = parseNumber(text.substr(0, comma));
  const std::optional<std::size_t> count = parseNumber(text.substr(comma + 1));
  if (!start || !count) return std::nullopt;
  return Range{*start, *count};
}

// "@@ -OLD +NEW @@\n".
std::optional<std::pair<Range, Range>> parseHunkHeader(std::string_view line) {
  constexpr std::string_view kOpen = "@@ -";
  constexpr std::string_view kClose = " @@\n";
  // The close includes the LF, so "@@ -1 +1\n" and a header without its line end are both
  // rejected.
  if (line.size() < kOpen.size() + kClose.size() || line.substr(0, kOpen.size()) != kOpen ||
      line.substr(line.size() - kClose.size()) != kClose) {
    return std::nullopt;
  }
  const std::string_view ranges =
      line.substr(kOpen.size(), line.size() - kOpen.size() - kClose.size());
  // For "@@ -2,3 +2,4 @@\n", ranges is "2,3 +2,4", and it splits at " +" into "2,3" and "2,4".
  const std::size_t space = ranges.find(" +");
  if (space == std::string_view::npos) return std::nullopt;
  const std::optional<Range> oldRange = parseRange(ranges.substr(0, space));
  const std::optional<Range> newRange = parseRange(ranges.substr(space + 2));
  if (!oldRange || !newRange) return std::nullopt;
  return std::make_pair(*oldRange, *newRange);
}

// The 0-based index of the first line of a range: an empty range names the line before it.
std::size_t firstIndex(const Range& range) {
  return range.count == 0 ? range.start : range.start - 1;
}

}  // namespace

Result<std::vector<std::string>> ApplyUnifiedDiff(const std::vector<std::string>& oldLines,
                                                  std::string_view diff) {
  // An empty diff leaves the text unchanged. Any other diff needs both headers and at least one
  // hunk.
  if (diff.empty()) return oldLines;
  const std::vector<std::string_view> lines = splitDiffLines(diff);
  // substr(0, 4) of a shorter line is that whole line, which then compares unequal.
  if (lines.size() < 2 || lines[0].substr(0, 4) != "--- " || lines[1].substr(0, 4) != "+++ ") {
    return Error("patch: missing --- and +++ headers");
  }
  std::vector<std::string> out;
  std::size_t oldAt = 0;  // old lines before this index are already copied or dropped
  std::size_t at = 2;
  if (at == lines.size()) return Error("patch: no hunks");
  while (at < lines.size()) {
    const auto header = parseHunkHeader(lines[at]);
    if (!header) return Error(fmt::format("patch: line {}: bad hunk header", at + 1));
    const auto [oldRange, newRange] = *header;
    if (oldRange.count > 0 && oldRange.start == 0) {
      return Error(fmt::format("patch: line {}: old range starts at 0", at + 1));
    }
    if (newRange.count > 0 && newRange.start == 0) {
      return Error(fmt::format("patch: line {}: new range starts at 0", at + 1));
    }
    const std::size_t hunkOld = firstIndex(oldRange);
    if (hunkOld < oldAt || hunkOld + oldRange.count > oldLines.size()) {
      return Error(fmt::format("patch: line {}: hunk out of order or past the end", at + 1));
    }
    out.insert(out.end(), oldLines.begin() + static_cast<std::ptrdiff_t>(oldAt),
               oldLines.begin() + static_cast<std::ptrdiff_t>(hunkOld));
    oldAt = hunkOld;
    // Everything written so far comes before the hunk in the new text, so the new range must begin
    // right after it. With "@@ -2 +3 @@", one old line has been copied, but the hunk claims index
    // 2 instead of 1.
    if (firstIndex(newRange) != out.size()) {
      return Error(fmt::format("patch: line {}: new range does not start at line {}", at + 1,
                               out.size() + 1));
    }
    std::size_t oldSeen = 0;
    std::size_t newSeen = 0;
    // A body line never begins with "@@ " because it always starts with ' ', '-' or '+', so the
    // next such line is the next header.
    for (++at; at < lines.size() && lines[at].substr(0, 3) != "@@ "; ++at) {
      const std::string_view line = lines[at];
      // splitDiffLines never yields an empty line, so front() always has a character.
      const char kind = line.front();
      const std::string_view text = line.substr(1);
      // A context line both consumes an old line and emits a new one. A '-' line only consumes,
      // and a '+' line only emits.
      if (kind == ' ' || kind == '-') {
        // text keeps the LF, so the old line must match all the way to its line end.
        if (oldAt >= oldLines.size() || oldLines[oldAt] != text) {
          return Error(
              fmt::format("patch: line {}: does not match old line {}", at + 1, oldAt + 1));
        }
        ++oldAt;
        ++oldSeen;
      }
      if (kind == ' ' || kind == '+') {
        out.emplace_back(text);
        ++newSeen;
      }
      if (kind != ' ' && kind != '-' && kind != '+') {
        return Error(fmt::format("patch: line {}: not a hunk line", at + 1));
      }
    }
    // At this point `at` is the next header or the end, so at + 1 names the line after the hunk.
    if (oldSeen != oldRange.count || newSeen != newRange.count) {
      return Error(fmt::format("patch: hunk before line {}: counts {},{} do not match its range",
                               at + 1, oldSeen, newSeen));
    }
  }
  // Old lines after the last hunk are unchanged.
  out.insert(out.end(), oldLines.begin() + static_cast<std::ptrdiff_t>(oldAt), oldLines.end());
  return out;
}

}  // namespace qen::textdiff::detail
