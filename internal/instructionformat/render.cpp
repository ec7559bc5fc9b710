/*
 * Renders an instruction's managed block. The content is trimmed, and unless it already begins
 * with "# ", a heading made from the readable name (or the technical name when that is blank) is
 * put in front, followed by one blank line. Content "x" named "Go" becomes "# Go\n\nx", and empty
 * content gives "# Go\n\n".
 */
#include "internal/instructionformat/render.h"

#include "internal/base/text.h"

namespace qen::instructionformat {

std::string RenderInstruction(const model::Instruction& instruction) {
  const std::string_view content = TrimSpace(instruction.Content);
  if (hasTopLevelHeadline(content)) return std::string(content);
  std::string out = "# ";
  out += chooseReadableName(instruction);
  out += "\n\n";
  out += content;
  return out;
}

std::string chooseReadableName(const model::Instruction& instruction) {
  const std::string_view readable = TrimSpace(instruction.ReadableName);
  if (!readable.empty()) return std::string(readable);
  return std::string(TrimSpace(instruction.TechnicalName));
}

bool hasTopLevelHeadline(std::string_view content) {
  // Only ASCII spaces, tabs and line breaks are skipped. RenderInstruction has already trimmed, so
  // the skip matters only when this is called directly.
  const std::size_t start = content.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  // substr clips at the end, so a lone "#" yields a one-byte string and fails the comparison.
  return content.substr(start, 2) == "# ";
}

}  // namespace qen::instructionformat
