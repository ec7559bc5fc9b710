#pragma once

#include <string>

#include "internal/base/result.h"

namespace qen::platform {

bool IsTerminal(int fd);

// The window width of the terminal behind fd; 80 when fd is not a terminal or reports none.
int TerminalWidth(int fd);

// Reads one line from the terminal behind fd with echo and the terminal's own line editing
// switched off. A carriage return or a line feed ends the line; backspace (or DEL) removes the
// last byte; end of input (a closed terminal, or Ctrl-D) ends the line when something was
// typed and is an error otherwise. An interrupt (Ctrl-C) ends the line on the terminal and
// fails with an error IsInterrupt recognises. The terminal's previous mode is always restored.
// When fd is not a terminal this fails with the operating system's error.
Result<std::string> ReadPassword(int fd);

// The error of an input read that the user interrupted.
Error InterruptError();
// Whether the error, or one of its causes, is an InterruptError.
bool IsInterrupt(const Error& error);

}  // namespace qen::platform
