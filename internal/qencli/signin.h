#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/io.h"
#include "internal/base/result.h"
#include "internal/model/records.h"
#include "internal/qencli/application.h"
#include "internal/qencli/client.h"
#include "internal/qencli/command.h"
#include "internal/qencli/output.h"
#include "internal/qencli/password.h"

namespace qen::qencli {

// The work of one command once it has a token: it gets the command's shared reader, standard
// output, the bearer token and the client for the command's API URL.
using Executor = std::function<Status(BufferedReader& in, const Terminal& out,
                                      const std::string& token, APIClient& client)>;

// Holds a bearer token for one run, in place of any stored login or sign-in.
inline constexpr std::string_view kTokenVariable = "QEN_TOKEN";

// Obtains a token (QEN_TOKEN, the stored login, or an interactive sign-in), runs the executor
// with it, signs in again once when a stored token is rejected with 401, and after a
// successful run that needed an interactive sign-in offers to store the login.
Status runAuthenticatedCommand(Application& app, const Command& command, const Executor& executor);

struct Credentials {
  std::string email;
  std::string password;
};
// The token the service gives for the credentials.
Result<std::string> signIn(APIClient& client, const Credentials& credentials);
Result<Credentials> promptCredentials(BufferedReader& in, const Terminal& out,
                                      const PasswordPrompter& passwordPrompter);
// Writes the "Password" prompt and reads the password without echo; required, trailing CR and
// LF removed.
Result<std::string> promptPassword(const Terminal& out, const PasswordPrompter& passwordPrompter);
Result<bool> promptPersistLogin(BufferedReader& in, const Terminal& out);
// The tenant the value names (technical name or ID), without a question; with an empty value
// the user is asked as promptTenantSelection does. A value that names no tenant fails with
// one line that lists the technical names available.
Result<model::Tenant> chooseTenant(const std::vector<model::Tenant>& tenants, BufferedReader& in,
                                   const Terminal& out, std::string_view value);
// Always asks, even for a single tenant.
Result<model::Tenant> promptTenantSelection(BufferedReader& in, const Terminal& out,
                                            const std::vector<model::Tenant>& tenants);
std::function<void(Table&)> renderTenantTable(const std::vector<model::Tenant>& tenants);
std::string formatTenantLabel(const model::Tenant& tenant);

}  // namespace qen::qencli
