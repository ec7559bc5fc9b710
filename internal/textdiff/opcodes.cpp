/*
 * Turns matching blocks into an edit script and cuts that script into hunks with context.
 * OpcodesFromMatches fills the gap before each block with a Replace, Delete or Insert step and the
 * block itself with an Equal step. GroupedOpcodesInOneList trims and splits Equal steps into one
 * flat list of steps plus hunk starts. GroupedOpcodes copies that list out as one vector per hunk.
 */
#include "internal/textdiff/opcodes.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace qen::textdiff {
namespace {

// Whether an unchanged stretch of `length` lines is too long to share a hunk, written so
// that a huge context cannot overflow.
bool longerThanTwice(std::size_t length, std::size_t context) {
  // This equals length > 2 * context. With context 3, 7 lines give 7 > 3 and 4 > 3, so they split;
  // 6 lines give 3 > 3, so they stay together.
  return length > context && length - context > context;
}

}  // namespace

const char* OpTagName(OpTag tag) {
  switch (tag) {
    case OpTag::Equal:
      return "equal";
    case OpTag::Replace:
      return "replace";
    case OpTag::Delete:
      return "delete";
    case OpTag::Insert:
      return "insert";
  }
  // Only a value outside the four enumerators reaches this line.
  return "unknown";
}

std::vector<Opcode> OpcodesFromMatches(const std::vector<Match>& blocks) {
  std::vector<Opcode> opcodes;
  // Each block adds at most one change step and one Equal step.
  opcodes.reserve(2 * blocks.size());
  std::size_t i = 0;
  std::size_t j = 0;
  for (const Match& m : blocks) {
    if (i < m.a && j < m.b) {
      opcodes.push_back(Opcode{OpTag::Replace, i, m.a, j, m.b});
    } else if (i < m.a) {
      opcodes.push_back(Opcode{OpTag::Delete, i, m.a, j, m.b});
    } else if (j < m.b) {
      opcodes.push_back(Opcode{OpTag::Insert, i, m.a, j, m.b});
    }
    i = m.a + m.size;
    j = m.b + m.size;
    // The closing sentinel has size 0, so it only flushes the last gap: a trailing Delete or
    // Insert, or nothing when both lists end together.
    if (m.size > 0) opcodes.push_back(Opcode{OpTag::Equal, m.a, i, m.b, j});
  }
  return opcodes;
}

std::vector<Opcode> Opcodes(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return OpcodesFromMatches(MatchingBlocks(a, b));
}

std::vector<std::vector<Opcode>> GroupedOpcodes(std::vector<Opcode> opcodes, std::size_t context) {
  const Hunks hunks = GroupedOpcodesInOneList(std::move(opcodes), context);
  std::vector<std::vector<Opcode>> groups;
  for (std::size_t k = 0; k < hunks.Starts.size(); ++k) {
    // Hunk k ends where hunk k + 1 starts, and the last hunk runs to the end of Steps.
    const std::size_t end = k + 1 < hunks.Starts.size() ? hunks.Starts[k + 1] : hunks.Steps.size();
    groups.emplace_back(hunks.Steps.begin() + static_cast<std::ptrdiff_t>(hunks.Starts[k]),
                        hunks.Steps.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return groups;
}

Hunks GroupedOpcodesInOneList(std::vector<Opcode> opcodes, std::size_t context) {
  Hunks hunks;
  if (opcodes.empty()) return hunks;

  if (Opcode& first = opcodes.front(); first.tag == OpTag::Equal) {
    // Only the last `context` lines of a leading Equal step stay: {E 0,10,0,10} with context 3
    // becomes {E 7,10,7,10}.
    const std::size_t keep = std::min(context, first.i2 - first.i1);
    first.i1 = first.i2 - keep;
    first.j1 = first.j2 - keep;
  }
  if (Opcode& last = opcodes.back(); last.tag == OpTag::Equal) {
    const std::size_t keep = std::min(context, last.i2 - last.i1);
    last.i2 = last.i1 + keep;
    last.j2 = last.j1 + keep;
  }

  hunks.Steps.reserve(opcodes.size() + opcodes.size() / 2 + 1);
  hunks.Starts.push_back(0);
  for (Opcode op : opcodes) {
    // The split keeps the first `context` lines as the tail of this hunk and the last `context`
    // lines as the head of the next. With context 3, {E 1,8,0,7} gives {E 1,4,0,3}, then a new
    // start, then {E 5,8,4,7}. With context 0 a one-line Equal still splits, leaving two empty
    // Equal steps.
    if (op.tag == OpTag::Equal && longerThanTwice(op.i2 - op.i1, context)) {
      hunks.Steps.push_back(Opcode{OpTag::Equal, op.i1, op.i1 + context, op.j1, op.j1 + context});
      hunks.Starts.push_back(hunks.Steps.size());
      op.i1 = op.i2 - context;
      op.j1 = op.j2 - context;
    }
    hunks.Steps.push_back(op);
  }
  // A last hunk of unchanged lines alone is no hunk.
  if (hunks.Steps.size() - hunks.Starts.back() == 1 && hunks.Steps.back().tag == OpTag::Equal) {
    // A script that is a single Equal step ends up here with both lists empty.
    hunks.Steps.pop_back();
    hunks.Starts.pop_back();
  }
  return hunks;
}

}  // namespace qen::textdiff
