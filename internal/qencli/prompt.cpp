/*
 * Reads one answer line from the shared reader, trimmed at both ends; ask first writes the prompt
 * label. Any write or read error is returned as it is.
 */
#include "internal/qencli/prompt.h"

#include "internal/base/text.h"

namespace qen::qencli {

Result<Answer> readAnswer(BufferedReader& in) {
  auto line = in.ReadLine();
  if (!line) return line.error();
  return Answer{std::string(TrimSpace(line->text)), line->ended};
}

Result<Answer> ask(const Terminal& terminal, BufferedReader& in, std::string_view label) {
  if (auto s = writeString(terminal.out(), promptLabel(terminal, label)); !s) return s.error();
  return readAnswer(in);
}

}  // namespace qen::qencli
