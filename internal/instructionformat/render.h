#pragma once

#include <string>
#include <string_view>

#include "internal/model/records.h"

// What the managed block of an instruction holds: its Markdown text, with a top-level
// heading added when the text does not start with one.
namespace qen::instructionformat {

std::string RenderInstruction(const model::Instruction& instruction);

// The trimmed readable name, or the trimmed technical name when the readable one is blank.
std::string chooseReadableName(const model::Instruction& instruction);

// True when the content, after leading spaces, tabs and line breaks, starts with "# ".
bool hasTopLevelHeadline(std::string_view content);

}  // namespace qen::instructionformat
