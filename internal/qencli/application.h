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

// The whole program behind the entry point: creates the login store (which fails for every
// command, help included, when the home directory cannot be resolved), then runs the command
// line. It never touches the process's own streams.
Status Run(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
           PasswordPrompter passwordPrompter, const platform::System& system);

}  // namespace qen::qencli
