/*
 * Implements HomeDir on top of whichever Getenv a subclass provides, plus the process-backed and
 * map-backed versions of the environment and standard-output queries.
 */
#include "internal/platform/system.h"

#include <cstdlib>
#include <string>

#include "internal/platform/terminal.h"

namespace qen::platform {

Result<std::string> System::HomeDir() const {
  auto home = Getenv("HOME");
  // An empty HOME is treated like an unset one, so callers never receive "" as a home directory.
  if (!home || home->empty()) return Error("$HOME is not defined");
  return *home;
}

std::optional<std::string> ProcessSystem::Getenv(std::string_view name) const {
  const char* value =
      std::getenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe): one thread
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Descriptor 1 is standard output.
bool ProcessSystem::StdoutIsConsole() const { return IsTerminal(1); }

int ProcessSystem::StdoutWidth() const { return TerminalWidth(1); }

std::optional<std::string> FakeSystem::Getenv(std::string_view name) const {
  // The std::less<> comparator lets find look up the string_view without building a std::string.
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

}  // namespace qen::platform
