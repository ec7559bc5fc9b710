#pragma once

#include <functional>
#include <string>

#include "internal/base/result.h"

namespace qen::qencli {

// The only way the application reads a password.
using PasswordPrompter = std::function<Result<std::string>()>;
// Reads one line without echo from the console behind a descriptor.
using PasswordReader = std::function<Result<std::string>(int fd)>;

// A prompter that reads from the console behind `fd` and removes every trailing carriage
// return and line feed; all other characters, spaces included, stay. It writes nothing.
PasswordPrompter newPasswordPrompter(int fd, PasswordReader reader);

}  // namespace qen::qencli
