/*
 * Builds the text of the managed blocks that Document's upserts write, each keyed by the record's
 * technical name through upsertBlock. An instruction's block is the instruction as
 * instructionformat renders it. A profile's block is a summary: a title, an optional description
 * and the profile's instruction names.
 */
#include "internal/agentsfile/block_content.h"

#include "internal/agentsfile/document.h"
#include "internal/agentsfile/names.h"
#include "internal/base/text.h"
#include "internal/instructionformat/render.h"

namespace qen::agentsfile {

void Document::UpsertInstruction(const model::Instruction& instruction) {
  upsertBlock(Block{instruction.TechnicalName, instructionformat::RenderInstruction(instruction)});
}

void Document::UpsertProfile(const model::InstructionProfile& profile) {
  // instructionTechnicalNames copies names as they are; only the names uniqueNamesPreserveOrder
  // keeps reach the summary.
  const std::vector<std::string> names =
      uniqueNamesPreserveOrder(instructionTechnicalNames(profile.Instructions));
  upsertBlock(Block{profile.TechnicalName, renderProfileSummary(names, profile)});
}

std::string renderProfileSummary(const std::vector<std::string>& instructionNames,
                                 const model::InstructionProfile& profile) {
  std::string_view title = TrimSpace(profile.ReadableName);
  // A blank readable name falls back to the trimmed technical name, so " team " gives the title "#
  // team".
  if (title.empty()) title = TrimSpace(profile.TechnicalName);
  std::string out = "# ";
  out += title;
  if (const std::string_view description = TrimSpace(profile.Description); !description.empty()) {
    out += "\n\n";
    out += description;
  }
  out += "\n\nIncluded instructions:";
  for (const std::string& name : instructionNames) {
    out += "\n- `";
    out += name;
    out += '`';
  }
  return out;
}

std::vector<std::string> instructionTechnicalNames(
    const std::vector<model::Instruction>& instructions) {
  std::vector<std::string> names;
  names.reserve(instructions.size());
  for (const model::Instruction& instruction : instructions) {
    names.push_back(instruction.TechnicalName);
  }
  return names;
}

}  // namespace qen::agentsfile
