#include "internal/textdiff/unified_diff.h"

#include <fmt/format.h>

#include "internal/textdiff/opcodes.h"

namespace qen::textdiff {
namespace {

// "start,count" with a 1-based start; a single line is just its number, and an empty range
// names the line before it (0 at the top).
std::string formatRange(std::size_t start, std::size_t stop) {
  const std::size_t length = stop - start;
  if (length == 1) return fmt::format("{}", start + 1);
  return fmt::format("{},{}", length == 0 ? start : start + 1, length);
}

void appendLines(std::string& out, char prefix, const std::vector<std::string>& lines,
                 std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    out += prefix;
    out += lines[k];
  }
}

}  // namespace

std::string UnifiedDiff(const std::vector<std::string>& a, const std::vector<std::string>& b,
                        const UnifiedDiffOptions& options) {
  return UnifiedDiff(a, b, MatchingBlocks(a, b), options);
}

std::string UnifiedDiff(const std::vector<std::string>& a, const std::vector<std::string>& b,
                        const std::vector<Match>& blocks, const UnifiedDiffOptions& options) {
  const auto groups = GroupedOpcodes(OpcodesFromMatches(blocks), options.context);
  std::string out;
  if (groups.empty()) return out;

  out += "--- " + options.fromFile + "\n";
  out += "+++ " + options.toFile + "\n";
  for (const auto& group : groups) {
    out += fmt::format("@@ -{} +{} @@\n", formatRange(group.front().i1, group.back().i2),
                       formatRange(group.front().j1, group.back().j2));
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
