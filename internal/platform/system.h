#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace qen::platform {

// What the process is handed by its surroundings: environment variables and facts about
// standard output. Library code asks this instead of the operating system, so tests can
// give every run its own environment.
class System {
 public:
  virtual ~System() = default;
  [[nodiscard]] virtual std::optional<std::string> Getenv(std::string_view name) const = 0;
  // Whether standard output is a console; asked once per run.
  [[nodiscard]] virtual bool StdoutIsConsole() const = 0;
  // The width of the console behind standard output in columns; 80 when it is not one.
  [[nodiscard]] virtual int StdoutWidth() const = 0;

  // The user's home directory, from HOME.
  [[nodiscard]] Result<std::string> HomeDir() const;
};

// The running process's own environment and standard output.
class ProcessSystem final : public System {
 public:
  [[nodiscard]] std::optional<std::string> Getenv(std::string_view name) const override;
  [[nodiscard]] bool StdoutIsConsole() const override;
  [[nodiscard]] int StdoutWidth() const override;
};

// A made-up environment for tests.
class FakeSystem final : public System {
 public:
  std::map<std::string, std::string, std::less<>> env;
  bool console = false;
  int width = 80;

  [[nodiscard]] std::optional<std::string> Getenv(std::string_view name) const override;
  [[nodiscard]] bool StdoutIsConsole() const override { return console; }
  [[nodiscard]] int StdoutWidth() const override { return console ? width : 80; }
};

}  // namespace qen::platform
