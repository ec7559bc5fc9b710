/*
 * Wires up one run of the program. Run builds the login store, the styled terminal and the client
 * factory from the System, and packs them into an Application. It then turns the Status of the
 * selected command into an exit code. An interrupt becomes exit 130 with nothing to report, and
 * any other error becomes exit 1 with the error kept for standard error.
 */
#include "internal/qencli/application.h"

#include "internal/cmdtree/command.h"
#include "internal/platform/terminal.h"
#include "internal/qencli/commands.h"

namespace qen::qencli {

Application newApplication(Reader& in, const Terminal& out, Writer& err,
                           PasswordPrompter passwordPrompter, ClientFactory clientFactory,
                           std::unique_ptr<AuthStore> authStore, const platform::System& system) {
  return Application{
      in,    out, err, std::move(passwordPrompter), std::move(clientFactory), std::move(authStore),
      system};
}

Status Application::run(const std::vector<std::string>& args) {
  // The command tree is built from this Application's runners on each call, so every command
  // shares the same in, out, store and system.
  auto root = newRootCommand(system, defaultRunners(*this));
  return cmdtree::Execute(*root, args, out.out(), err);
}

namespace {

RunResult resultOf(Status status) {
  if (status.ok()) return {};
  // IsInterrupt also looks through wrapped causes, so an interrupted password read deep inside
  // login still gives 130. The empty Status means nothing is printed.
  if (platform::IsInterrupt(status.error())) return RunResult{kExitInterrupted, Status()};
  return RunResult{kExitFailure, std::move(status)};
}

// no-color.org: any non-empty value turns colours off, even on a console.
bool colorsWanted(const platform::System& system) {
  const auto noColor = system.Getenv("NO_COLOR");
  // Example: on a console, NO_COLOR="" keeps colours but NO_COLOR=" " turns them off, because only
  // an empty value counts as unset.
  return system.StdoutIsConsole() && (!noColor || noColor->empty());
}

}  // namespace

RunResult Run(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
              PasswordPrompter passwordPrompter, const platform::System& system) {
  // When the store cannot be created, for example because HOME is unset, the run fails before any
  // argument is parsed. The callback writes each notice from the store as a line on err.
  auto store = NewFileAuthStore(
      "", system, [&err](std::string_view line) { (void)err.Write(std::string(line) + "\n"); });
  if (!store) return resultOf(store.error());
  const Terminal terminal(
      out, colorsWanted(system), [&system] { return system.StdoutWidth(); },
      system.StdoutIsConsole());
  // The factory captures system by reference; it stays valid because the Application using it
  // lives only inside this call.
  ClientFactory clientFactory = [&system](const std::string& baseURL) {
    return NewClient(baseURL, clientOptionsFrom(system));
  };
  Application app = newApplication(in, terminal, err, std::move(passwordPrompter),
                                   std::move(clientFactory), std::move(*store), system);
  return resultOf(app.run(args));
}

}  // namespace qen::qencli
