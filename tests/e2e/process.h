#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Runs the real qen executable for end-to-end tests.
namespace qen::e2e {

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // the whole environment of the child
  std::string workingDir;
  std::optional<std::string> stdinFile;  // standard input from this file, else from /dev/null
};

// Runs to the end with standard output and error captured separately.
ProcessResult runProcess(const std::string& program, const ProcessOptions& options);

// What a program on a pseudo-terminal has shown so far, and whether the terminal echoes input.
struct TerminalScreen {
  const std::string& text;
  bool echo;
};

// Starts the program with standard output and error thrown away and returns at once with its
// process id, for tests that stop it from outside.
pid_t startProcess(const std::string& program, const ProcessOptions& options);
// Waits for a started program: its exit code, or 128 + the signal that ended it.
int waitProcess(pid_t pid);

// A conversation with the program on a pseudo-terminal: `answer` is asked again and again
// and returns the next keys to type, or nothing to keep waiting. Returns what appeared on the
// terminal and the exit code.
ProcessResult runOnTerminal(
    const std::string& program, const ProcessOptions& options,
    const std::function<std::optional<std::string>(const TerminalScreen&)>& answer);

}  // namespace qen::e2e
