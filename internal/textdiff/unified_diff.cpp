#include "internal/textdiff/unified_diff.h"

#include <fmt/format.h>

#include <iterator>

#include "internal/textdiff/opcodes.h"

namespace qen::textdiff {
namespace {

// Room for one "@@ -R1 +R2 @@" line with four 20-digit numbers.
constexpr std::size_t kHunkHeaderRoom = 100;

// "start,count" with a 1-based start; a single line is just its number, and an empty range
// names the line before it (0 at the top).
void appendRange(std::string& out, std::size_t start, std::size_t stop) {
  const std::size_t length = stop - start;
  if (length == 1) {
    fmt::format_to(std::back_inserter(out), "{}", start + 1);
  } else {
    fmt::format_to(std::back_inserter(out), "{},{}", length == 0 ? start : start + 1, length);
  }
}

// The bytes the lines take in the diff: each one with its one-character prefix.
std::size_t linesSize(std::span<const std::string_view> lines, std::size_t from, std::size_t to) {
  std::size_t size = to - from;
  for (std::size_t k = from; k < to; ++k) size += lines[k].size();
  return size;
}

void appendLines(std::string& out, char prefix, std::span<const std::string_view> lines,
                 std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    out += prefix;
    out += lines[k];
  }
}

}  // namespace

std::string UnifiedDiff(const std::vector<std::string>& a, const std::vector<std::string>& b,
                        const UnifiedDiffOptions& options) {
  const std::vector<std::string_view> oldLines = LineViews(a);
  const std::vector<std::string_view> newLines = LineViews(b);
  return UnifiedDiff(oldLines, newLines, MatchingBlocks(oldLines, newLines), options);
}

std::string UnifiedDiff(const std::vector<std::string>& a, const std::vector<std::string>& b,
                        const std::vector<Match>& blocks, const UnifiedDiffOptions& options) {
  return UnifiedDiff(LineViews(a), LineViews(b), blocks, options);
}

std::string UnifiedDiff(std::span<const std::string_view> a, std::span<const std::string_view> b,
                        const std::vector<Match>& blocks, const UnifiedDiffOptions& options) {
  const auto groups = GroupedOpcodes(OpcodesFromMatches(blocks), options.context);
  std::string out;
  if (groups.empty()) return out;

  // Sized first, so the diff of long texts is written without growing the string.
  std::size_t size = options.fromFile.size() + options.toFile.size() + 10;
  for (const auto& group : groups) {
    size += kHunkHeaderRoom;
    for (const Opcode& op : group) {
      if (op.tag != OpTag::Insert) size += linesSize(a, op.i1, op.i2);
      if (op.tag == OpTag::Replace || op.tag == OpTag::Insert) size += linesSize(b, op.j1, op.j2);
    }
  }
  out.reserve(size);

  out += "--- ";
  out += options.fromFile;
  out += "\n+++ ";
  out += options.toFile;
  out += '\n';
  for (const auto& group : groups) {
    out += "@@ -";
    appendRange(out, group.front().i1, group.back().i2);
    out += " +";
    appendRange(out, group.front().j1, group.back().j2);
    out += " @@\n";
    for (const Opcode& op : group) {
      if (op.tag == OpTag::Equal) {
        appendLines(out, ' ', a, op.i1, op.i2);
        continue;
      }
      if (op.tag == OpTag::Replace || op.tag == OpTag::Delete) {
        appendLines(out, '-', a, op.i1, op.i2);
      }
      if (op.tag == OpTag::Replace || op.tag == OpTag::Insert) {
        appendLines(out, '+', b, op.j1, op.j2);
      }
    }
  }
  return out;
}

}  // namespace qen::textdiff
