/*
 * Signs the user in and runs authenticated commands. runAuthenticatedCommand tries a token from
 * the environment first, then a stored login, then an interactive sign-in through signInAndRun.
 * signInAndRun asks for credentials, gets a token, runs the executor and may offer to store the
 * login. One BufferedReader over app.in is shared by every prompt of a run, so input it has
 * buffered is not lost between questions. The tenant helpers pick a tenant by name, id or listed
 * number and render the list as a table.
 */
#include "internal/qencli/signin.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

#include "internal/base/text.h"
#include "internal/qencli/commands.h"
#include "internal/qencli/prompt.h"

namespace qen::qencli {

namespace {

// The login is offered for storing only after the executor succeeds, so a token whose command
// failed is never saved. Without an auth store the question is not asked.
Status signInAndRun(Application& app, const Command& command, const Executor& executor,
                    BufferedReader& in, APIClient& client) {
  auto credentials = promptCredentials(in, app.out, app.passwordPrompter);
  if (!credentials) return credentials.error();
  auto token = signIn(client, *credentials);
  if (!token) return token.error();
  if (auto s = executor(in, app.out, *token, client); !s) return s;
  if (!app.authStore) return {};
  auto store = promptPersistLogin(in, app.out);
  if (!store) return store.error();
  if (!*store) return {};
  return app.authStore->Save(StoredAuth{command.APIURL, credentials->email, *token});
}

// A decimal integer with an optional sign and leading zeros; nothing else, and nothing
// outside the 64-bit range.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  // One leading plus is stripped because from_chars does not accept it, and a second is refused:
  // "+5" gives 5, "++5" gives nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters or overflow fail the whole parse: "12a" and "9223372036854775808" both
  // give nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Status runAuthenticatedCommand(Application& app, const Command& command, const Executor& executor) {
  BufferedReader in(app.in);
  auto client = app.clientFactory(command.APIURL);
  // A token handed in by the environment is for this run alone: the stored login is left as
  // it is, and a rejection is final, since nobody may be there to sign in.
  if (const std::string token = envOr(app.system, kTokenVariable, ""); !token.empty()) {
    Status s = executor(in, app.out, token, *client);
    if (!s && isUnauthorizedAPIError(s.error())) {
      return Error(fmt::format("the Q.E.N. API rejected the token in {} (401 Unauthorized)",
                               kTokenVariable));
    }
    return s;
  }
  if (app.authStore) {
    auto stored = app.authStore->Load(command.APIURL);
    if (!stored) return stored.error();
    if (stored->has_value()) {
      // A stored token gets one try. Only an unauthorized error clears it and falls through to
      // signing in again; any other failure ends the command.
      Status first = executor(in, app.out, (*stored)->Token, *client);
      if (first.ok()) return {};
      if (!isUnauthorizedAPIError(first.error())) return first;
      // Clearing before signing in means a failed or abandoned sign-in does not leave the rejected
      // token to be tried again.
      if (auto s = app.authStore->Clear(command.APIURL); !s) return s;
      if (auto s = writeStyledLine(app.out, Style::Warning,
                                   "Stored login expired or was rejected. Please sign in again.");
          !s) {
        return s;
      }
    }
  }
  return signInAndRun(app, command, executor, in, *client);
}

Result<std::string> signIn(APIClient& client, const Credentials& credentials) {
  auto token = client.Login(credentials.email, credentials.password);
  if (!token) return token.error().Wrap("authenticate against Q.E.N. API");
  return token;
}

Result<Credentials> promptCredentials(BufferedReader& in, const Terminal& out,
                                      const PasswordPrompter& passwordPrompter) {
  auto email = ask(out, in, "Email");
  if (!email) return email.error();
  // An empty email stops at once; unlike the yes/no and tenant prompts, there is no retry.
  if (email->text.empty()) return Error("email is required");
  auto password = promptPassword(out, passwordPrompter);
  if (!password) return password.error();
  return Credentials{email->text, std::move(*password)};
}

Result<std::string> promptPassword(const Terminal& out, const PasswordPrompter& passwordPrompter) {
  if (auto s = writeString(out.out(), promptLabel(out, "Password")); !s) return s.error();
  auto password = passwordPrompter();
  if (!password) return password.error();
  // When the returned password lacks a trailing line feed, one is written, so the next output
  // starts on a new line.
  if (!EndsWith(*password, "\n")) {
    if (auto s = writeString(out.out(), "\n"); !s) return s.error();
  }
  // A password of only white space is refused. Otherwise only trailing CR and LF are cut, so " pw
  // \r\n" becomes " pw ".
  if (TrimSpace(*password).empty()) return Error("password is required");
  return std::string(TrimRightChars(*password, "\r\n"));
}

Result<bool> promptPersistLogin(BufferedReader& in, const Terminal& out) {
  for (;;) {
    auto answer = ask(out, in, "Store login for future commands [y/N]");
    if (!answer) return answer.error();
    const std::string text = ToLowerASCII(answer->text);
    // Case is ignored and an empty answer means no, so "YES" stores the login and a bare Enter
    // does not.
    if (text.empty() || text == "n" || text == "no") return false;
    if (text == "y" || text == "yes") return true;
    if (auto s = writeStyledLine(out, Style::Warning, "Please enter y or n."); !s) return s.error();
    // At end of input, a wrong answer ends the loop with an error after the hint, instead of
    // asking forever.
    if (answer->ended) return Error("invalid yes/no selection");
  }
}

Result<model::Tenant> chooseTenant(const std::vector<model::Tenant>& tenants, BufferedReader& in,
                                   const Terminal& out, std::string_view value) {
  // With no value, the user picks from the list. Otherwise the value is matched against each
  // tenant's trimmed technical name, or against its id when the value parses as a UUID.
  if (value.empty()) return promptTenantSelection(in, out, tenants);
  const auto id = model::UUID::Parse(value);
  for (const auto& tenant : tenants) {
    if (TrimSpace(tenant.TechnicalName) == value || (id && tenant.ID == *id)) return tenant;
  }
  std::vector<std::string> names;
  names.reserve(tenants.size());
  for (const auto& tenant : tenants) names.emplace_back(TrimSpace(tenant.TechnicalName));
  if (names.empty()) {
    return Error(
        fmt::format("tenant {} not found: this account has no accessible tenants", Quote(value)));
  }
  return Error(
      fmt::format("tenant {} not found; available tenants: {}", Quote(value), Join(names, ", ")));
}

Result<model::Tenant> promptTenantSelection(BufferedReader& in, const Terminal& out,
                                            const std::vector<model::Tenant>& tenants) {
  if (tenants.empty()) return Error("no accessible tenants available for this account");
  if (auto s = writeStyledLine(out, Style::Info, "Select tenant"); !s) return s.error();
  if (auto s = writeLine(out.out(), renderTable(out, renderTenantTable(tenants))); !s)
    return s.error();
  const std::string label = fmt::format("Tenant number [1-{}]", tenants.size());
  for (;;) {
    auto answer = ask(out, in, label);
    if (!answer) return answer.error();
    if (answer->text.empty()) {
      // An empty answer at end of input is final; otherwise a hint is written and the question is
      // asked again.
      if (answer->ended) return Error("tenant selection is required");
      if (auto s = writeStyledLine(out, Style::Warning, "Please enter a tenant number."); !s)
        return s.error();
      continue;
    }
    const auto number = parseDecimal(answer->text);
    // Numbers are 1-based: with 3 tenants, "2" picks tenants[1], while "0", "4" or "-1" are
    // refused. The cast comes only after the check for at least 1.
    if (number && *number >= 1 && static_cast<std::uint64_t>(*number) <= tenants.size()) {
      return tenants[static_cast<std::size_t>(*number - 1)];
    }
    if (auto s =
            writeStyledLine(out, Style::Warning,
                            "Invalid tenant selection. Please choose one of the listed numbers.");
        !s) {
      return s.error();
    }
    if (answer->ended) return Error("invalid tenant selection");
  }
}

std::function<void(Table&)> renderTenantTable(const std::vector<model::Tenant>& tenants) {
  // The lambda keeps a reference to tenants, so the vector must outlive the call that fills the
  // table.
  return [&tenants](Table& table) {
    table.AddColumn("#");
    table.AddColumn("Tenant");
    for (std::size_t i = 0; i < tenants.size(); ++i) {
      table.AddRow({std::to_string(i + 1), formatTenantLabel(tenants[i])});
    }
  };
}

std::string formatTenantLabel(const model::Tenant& tenant) {
  const std::string_view technical = TrimSpace(tenant.TechnicalName);
  std::string_view label = TrimSpace(tenant.ReadableName);
  if (label.empty()) label = technical;
  // The readable name is shown, falling back to the technical one. The technical name is added in
  // brackets only when it differs: "Acme Corp (acme)", but just "acme" when no readable name is
  // set.
  if (!technical.empty() && technical != label) return fmt::format("{} ({})", label, technical);
  return std::string(label);
}

}  // namespace qen::qencli
