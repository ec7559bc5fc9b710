#pragma once

#include <string>
#include <vector>

#include "internal/model/records.h"

// What a profile's managed block holds. An instruction's block is
// instructionformat::RenderInstruction; both are written by the upserts of Document.
namespace qen::agentsfile {

// "# TITLE", the description when there is one, "Included instructions:" and one
// "- `NAME`" line per name, joined with LF and without a final LF.
std::string renderProfileSummary(const std::vector<std::string>& instructionNames,
                                 const model::InstructionProfile& profile);

// The TechnicalName of each instruction, in order and unchanged.
std::vector<std::string> instructionTechnicalNames(
    const std::vector<model::Instruction>& instructions);

}  // namespace qen::agentsfile
