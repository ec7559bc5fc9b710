#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/io.h"
#include "internal/base/result.h"
#include "internal/platform/system.h"
#include "internal/qencli/auth_store.h"
#include "internal/qencli/client.h"
#include "internal/qencli/output.h"
#include "internal/qencli/password.h"

namespace qen::qencli {

using ClientFactory = std::function<std::unique_ptr<APIClient>(const std::string& baseURL)>;

// What every command of one run shares. Built once by Run and never changed afterwards.
struct Application {
  Reader& in;           // the user's input, unbuffered
  const Terminal& out;  // prompts, tables, notices, help
  Writer& err;          // handed to the command-line framework
  PasswordPrompter passwordPrompter;
  ClientFactory clientFactory;
  std::unique_ptr<AuthStore> authStore;  // may be absent: no stored logins then
  const platform::System& system;        // environment defaults of the flags

  // Builds the command tree and runs the one command the arguments select.
  Status run(const std::vector<std::string>& args);
};

Application newApplication(Reader& in, const Terminal& out, Writer& err,
                           PasswordPrompter passwordPrompter, ClientFactory clientFactory,
                           std::unique_ptr<AuthStore> authStore, const platform::System& system);

// How a run ends: the process's exit status, and the error to report on standard error when
// there is one. 0 is success, 1 a failure (also differences found by `pr diff --exit-code`),
// and 130 an interrupt, which has nothing left to report.
struct RunResult {
  int exitCode = 0;
  Status status;
};
inline constexpr int kExitFailure = 1;
inline constexpr int kExitInterrupted = 130;

// The whole program behind the entry point: creates the login store (which fails for every
// command, help included, when the home directory cannot be resolved), then runs the command
// line. It never touches the process's own streams.
RunResult Run(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
              PasswordPrompter passwordPrompter, const platform::System& system);

}  // namespace qen::qencli
