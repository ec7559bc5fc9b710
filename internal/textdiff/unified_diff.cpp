/*
 * Writes a unified diff of two line lists. Every overload ends in the span version, which makes
 * two passes over the hunks: the first adds up the output size so that one reserve covers it, and
 * the second writes the two header lines and the hunks. Lines are copied exactly as given, each
 * behind a one-character prefix, and no line end is ever added.
 */
#include "internal/textdiff/unified_diff.h"

#include <fmt/format.h>

#include "internal/textdiff/opcodes.h"

namespace qen::textdiff {
namespace {

// Room for one "@@ -R1 +R2 @@" line with four 20-digit numbers.
constexpr std::size_t kHunkHeaderRoom = 100;

// fmt::format_int formats into its own buffer, so the digits are appended without building a
// temporary string.
void appendNumber(std::string& out, std::size_t number) {
  const fmt::format_int digits(number);
  out.append(digits.data(), digits.size());
}

// "start,count" with a 1-based start; a single line is just its number, and an empty range
// names the line before it (0 at the top).
void appendRange(std::string& out, std::size_t start, std::size_t stop) {
  // start and stop are 0-based and stop is exclusive. For example, start 1 and stop 3 give "2,2",
  // start 1 and stop 2 give "2", and the empty range at start 2 gives "2,0".
  const std::size_t length = stop - start;
  if (length == 1) {
    appendNumber(out, start + 1);
    return;
  }
  appendNumber(out, length == 0 ? start : start + 1);
  out += ',';
  appendNumber(out, length);
}

// The bytes the lines take in the diff: each one with its one-character prefix.
std::size_t linesSize(std::span<const std::string_view> lines, std::size_t from, std::size_t to) {
  // Starting from the line count adds one prefix byte per line. For example, the lines "a\n" and
  // "bc\n" take 2 + 2 + 3 = 7 bytes.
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
  // The temporary view vectors live until this full expression ends, so they stay valid for the
  // whole call.
  return UnifiedDiff(LineViews(a), LineViews(b), blocks, options);
}

std::string UnifiedDiff(std::span<const std::string_view> a, std::span<const std::string_view> b,
                        const std::vector<Match>& blocks, const UnifiedDiffOptions& options) {
  // Steps holds the opcodes of all hunks one after another, and Starts holds the index in Steps
  // where each hunk begins. No hunks means the lists are equal, so the result is empty.
  const Hunks hunks = GroupedOpcodesInOneList(OpcodesFromMatches(blocks), options.context);
  std::string out;
  if (hunks.Starts.empty()) return out;
  auto hunkEnd = [&](std::size_t k) {
    // A hunk runs up to the start of the next one; the last hunk runs to the end of Steps.
    return k + 1 < hunks.Starts.size() ? hunks.Starts[k + 1] : hunks.Steps.size();
  };

  // Sized first, so the diff of long texts is written without growing the string.
  std::size_t size = options.fromFile.size() + options.toFile.size() + 10;
  // The 10 above covers "--- ", "\n+++ " and the header's last line end. Each hunk header then
  // gets the fixed allowance.
  size += kHunkHeaderRoom * hunks.Starts.size();
  for (const Opcode& op : hunks.Steps) {
    // This mirrors the writer below: Equal, Delete and Replace write old lines, and Replace and
    // Insert write new ones.
    if (op.tag != OpTag::Insert) size += linesSize(a, op.i1, op.i2);
    if (op.tag == OpTag::Replace || op.tag == OpTag::Insert) size += linesSize(b, op.j1, op.j2);
  }
  out.reserve(size);

  out += "--- ";
  out += options.fromFile;
  out += "\n+++ ";
  out += options.toFile;
  out += '\n';
  for (std::size_t k = 0; k < hunks.Starts.size(); ++k) {
    const Opcode& first = hunks.Steps[hunks.Starts[k]];
    // The header spans from the first opcode's start to the last opcode's end in each list, with
    // the context lines included.
    const Opcode& last = hunks.Steps[hunkEnd(k) - 1];
    out += "@@ -";
    appendRange(out, first.i1, last.i2);
    out += " +";
    appendRange(out, first.j1, last.j2);
    out += " @@\n";
    // Inside a Replace, every removed line is written before any added one. A last line with no
    // line end runs straight into the next prefix.
    for (std::size_t step = hunks.Starts[k]; step < hunkEnd(k); ++step) {
      const Opcode& op = hunks.Steps[step];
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
