/*
 * Wraps a descriptor-bound line reader in a prompter that passes reader errors through unchanged
 * and trims trailing line breaks.
 */
#include "internal/qencli/password.h"

#include "internal/base/text.h"

namespace qen::qencli {

PasswordPrompter newPasswordPrompter(int fd, PasswordReader reader) {
  return [fd, reader = std::move(reader)]() -> Result<std::string> {
    auto line = reader(fd);
    if (!line) return line.error();
    return std::string(TrimRightChars(*line, "\r\n"));
  };
}

}  // namespace qen::qencli
