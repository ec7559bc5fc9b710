#pragma once

#include <functional>
#include <string>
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

// Obtains a token (the stored login, or an interactive sign-in), runs the executor with it,
// signs in again once when a stored token is rejected with 401, and after a successful run
// that needed an interactive sign-in offers to store the login.
Status runAuthenticatedCommand(Application& app, const Command& command, const Executor& executor);

struct Credentials {
  std::string email;
  std::string password;
};
Result<Credentials> promptCredentials(BufferedReader& in, const Terminal& out,
                                      const PasswordPrompter& passwordPrompter);
Result<bool> promptPersistLogin(BufferedReader& in, const Terminal& out);
// Always asks, even for a single tenant.
Result<model::Tenant> promptTenantSelection(BufferedReader& in, const Terminal& out,
                                            const std::vector<model::Tenant>& tenants);
std::function<void(Table&)> renderTenantTable(const std::vector<model::Tenant>& tenants);
std::string formatTenantLabel(const model::Tenant& tenant);

}  // namespace qen::qencli
