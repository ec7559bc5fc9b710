#include "internal/qencli/application.h"

#include "internal/cmdtree/command.h"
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
  auto root = newRootCommand(system, defaultRunners(*this));
  return cmdtree::Execute(*root, args, out.out(), err);
}

Status Run(const std::vector<std::string>& args, Reader& in, Writer& out, Writer& err,
           PasswordPrompter passwordPrompter, const platform::System& system) {
  auto store = NewFileAuthStore(
      "", system, [&err](std::string_view line) { (void)err.Write(std::string(line) + "\n"); });
  if (!store) return store.error();
  const bool console = system.StdoutIsConsole();
  const Terminal terminal(
      out, console, [&system] { return system.StdoutWidth(); }, console);
  ClientFactory clientFactory = [&system](const std::string& baseURL) {
    return NewClient(baseURL, clientOptionsFrom(system));
  };
  Application app = newApplication(in, terminal, err, std::move(passwordPrompter),
                                   std::move(clientFactory), std::move(*store), system);
  return app.run(args);
}

}  // namespace qen::qencli
