#pragma once

#include <string>
#include <string_view>

#include "internal/base/io.h"
#include "internal/base/result.h"
#include "internal/qencli/output.h"

namespace qen::qencli {

// One answer to a prompt line, with white space removed at both ends. `ended` tells that the
// input ended while (or before) it was read: there will be no further answers.
struct Answer {
  std::string text;
  bool ended = false;
};

// Reads one answer from the command's shared reader. A read error other than end of input is
// returned unchanged.
Result<Answer> readAnswer(BufferedReader& in);

// Writes the prompt line for the label (without a line feed) and reads the answer.
Result<Answer> ask(const Terminal& terminal, BufferedReader& in, std::string_view label);

}  // namespace qen::qencli
