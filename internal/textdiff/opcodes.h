#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "internal/textdiff/sequence_matcher.h"

namespace qen::textdiff {

enum class OpTag { Equal, Replace, Delete, Insert };

// One step of an edit script: old lines [i1, i2) become new lines [j1, j2).
struct Opcode {
  OpTag tag;
  std::size_t i1;
  std::size_t i2;
  std::size_t j1;
  std::size_t j2;

  friend bool operator==(const Opcode&, const Opcode&) = default;
};

const char* OpTagName(OpTag tag);

// The edit script that turns `a` into `b`, derived from MatchingBlocks: consecutive steps
// cover both lists without gaps, and no two steps in a row are both Equal.
std::vector<Opcode> Opcodes(const std::vector<std::string>& a, const std::vector<std::string>& b);
// The same, from matching blocks that end with the sentinel.
std::vector<Opcode> OpcodesFromMatches(const std::vector<Match>& blocks);

// The script cut into hunks with up to `context` unchanged lines around each change: leading
// and trailing Equal steps are trimmed to `context` lines, and an Equal step longer than
// 2 * `context` ends one hunk and starts the next. A script without changes gives no hunks.
std::vector<std::vector<Opcode>> GroupedOpcodes(std::vector<Opcode> opcodes,
                                                std::size_t context = 3);

// The hunks of GroupedOpcodes in one list, for writers of long diffs: hunk k is
// Steps[Starts[k] .. Starts[k + 1]), the last one ending at the end of Steps.
struct Hunks {
  std::vector<Opcode> Steps;
  std::vector<std::size_t> Starts;
};
Hunks GroupedOpcodesInOneList(std::vector<Opcode> opcodes, std::size_t context = 3);

}  // namespace qen::textdiff
