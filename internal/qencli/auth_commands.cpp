// `qen auth login|logout|status|token`: the stored login, handled on purpose.
#include <fmt/format.h>

#include "internal/base/text.h"
#include "internal/qencli/commands.h"
#include "internal/qencli/signin.h"

namespace qen::qencli {

namespace {

// The first line of standard input, without its line break; for scripts that pipe a secret.
Result<std::string> readPasswordLine(BufferedReader& in) {
  // Only the first line is consumed; for "s3cret\r\nrest\n" the "rest" line is left unread.
  auto line = in.ReadLine();
  if (!line) return line.error().Wrap("read password from standard input");
  // Trimming both characters removes a CR LF ending; input with no line break, such as "s3cret",
  // is kept whole.
  std::string password(TrimRightChars(line->text, "\r\n"));
  // Spaces are trimmed only for this check, so " x" is sent with its space while " " alone is
  // refused.
  if (TrimSpace(password).empty()) return Error("password is required");
  return password;
}

Status login(Application& app, AuthStore& store, const Command& command) {
  // A single BufferedReader over app.in serves every read that follows in this call.
  BufferedReader in(app.in);
  Credentials credentials;
  // Without --email, both the e-mail and the password are asked for. With --email, the password
  // comes from standard input under --password-stdin and from the prompter otherwise.
  if (command.Email.empty()) {
    auto asked = promptCredentials(in, app.out, app.passwordPrompter);
    if (!asked) return asked.error();
    credentials = std::move(*asked);
  } else {
    credentials.email = command.Email;
    auto password = command.PasswordStdin ? readPasswordLine(in)
                                          : promptPassword(app.out, app.passwordPrompter);
    if (!password) return password.error();
    credentials.password = std::move(*password);
  }
  auto client = app.clientFactory(command.APIURL);
  auto token = signIn(*client, credentials);
  if (!token) return token.error();
  // The login is saved only after signIn succeeds, so a rejected password leaves the store
  // untouched.
  if (auto s = store.Save(StoredAuth{command.APIURL, credentials.email, *token}); !s) return s;
  return writeStyledLine(app.out, Style::Success,
                         fmt::format("Signed in to {} as {}; the login is stored.",
                                     normalizeAPIURL(command.APIURL), credentials.email));
}

Status logout(Application& app, AuthStore& store, const Command& command) {
  // The URL is normalized first, so "url//" finds the login stored for "url", as the token test
  // shows.
  const std::string url = normalizeAPIURL(command.APIURL);
  auto stored = store.Load(url);
  if (!stored) return stored.error();
  // Load succeeds with an empty optional when no login exists; that case gets a notice and not an
  // error.
  if (!stored->has_value()) {
    return writeStyledLine(app.out, Style::Info, fmt::format("No stored login for {}.", url));
  }
  if (auto s = store.Clear(url); !s) return s;
  return writeStyledLine(app.out, Style::Success,
                         fmt::format("Removed the stored login for {}.", url));
}

Status status(Application& app, AuthStore& store) {
  auto logins = store.List();
  if (!logins) return logins.error();
  if (logins->empty()) return writeStyledLine(app.out, Style::Info, "No stored logins.");
  // The table has one row per stored login, showing the URL and e-mail but never the token.
  return writeLine(app.out.out(), renderTable(app.out, [&logins](Table& table) {
                     table.AddColumn("API URL");
                     table.AddColumn("Email");
                     for (const auto& login : *logins) table.AddRow({login.APIURL, login.Email});
                   }));
}

Status token(Application& app, AuthStore& store, const Command& command) {
  const std::string url = normalizeAPIURL(command.APIURL);
  auto stored = store.Load(url);
  if (!stored) return stored.error();
  if (!stored->has_value()) {
    // Unlike logout, a missing login is an error here, so a script reading the token gets a
    // failing exit code instead of empty output.
    return Error(fmt::format("no stored login for {}: sign in with qen auth login", url));
  }
  return writeLine(app.out.out(), (*stored)->Token);
}

}  // namespace

Status runAuthCommand(Application& app, const Command& command) {
  // authStore may be absent in an Application, and every auth action needs it.
  if (!app.authStore) return Error("no login store is available");
  AuthStore& store = *app.authStore;
  if (command.Action == kActionLogin) return login(app, store, command);
  if (command.Action == kActionLogout) return logout(app, store, command);
  if (command.Action == kActionStatus) return status(app, store);
  if (command.Action == kActionToken) return token(app, store, command);
  return Error("unsupported auth command");
}

}  // namespace qen::qencli
