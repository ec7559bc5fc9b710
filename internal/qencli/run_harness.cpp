/*
 * Implements the test harness. The constructor moves into the project directory, clears proxy
 * settings, starts the fake service, and points the fake system's HOME and QEN_API_URL at the
 * harness's own home directory and service. The destructor moves back. run feeds standard input
 * and a queue of passwords to Run, and returns its status, standard output and exit code. The
 * remaining helpers read and write project files and seed the service with a tenant and a stored
 * login.
 */
#include "internal/qencli/run_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "internal/base/io.h"
#include "internal/platform/fs.h"
#include "internal/qencli/application.h"
#include "internal/qencli/auth_store.h"

namespace qen::qencli::testing {

RunHarness::RunHarness() {
  std::array<char, 4096> cwd{};
  // If getcwd fails, previousDir_ stays empty and the destructor leaves the working directory
  // alone.
  if (getcwd(cwd.data(), cwd.size()) != nullptr) previousDir_ = cwd.data();
  EXPECT_EQ(chdir(project_.path().c_str()), 0);
  fakes::ClearProxyEnvironment();
  service_ = std::make_unique<fakes::FakeService>();
  system_.env["HOME"] = home_.path();
  system_.env["QEN_API_URL"] = service_->BaseURL();
}

RunHarness::~RunHarness() {
  if (!previousDir_.empty()) (void)chdir(previousDir_.c_str());
}

Outcome RunHarness::run(const std::vector<std::string>& args, std::string input,
                        std::vector<std::string> passwords) {
  StringReader in(std::move(input));
  StringWriter out;
  StringWriter err;
  // The queue is held by shared_ptr, so every copy of the prompter lambda draws from the same
  // passwords in order.
  auto queue = std::make_shared<std::deque<std::string>>(passwords.begin(), passwords.end());
  PasswordPrompter prompter = [queue]() -> Result<std::string> {
    // An empty queue fails the way reading a password without a console does, so tests can reach
    // that path.
    if (queue->empty()) return Error("inappropriate ioctl for device");
    std::string next = queue->front();
    queue->pop_front();
    return next;
  };
  RunResult result = Run(args, in, out, err, std::move(prompter), system_);
  // The final error comes back in status, so anything written to err fails the test.
  EXPECT_EQ(err.str(), "") << "nothing but the final error may reach standard error";
  return Outcome{std::move(result.status), out.str(), result.exitCode};
}

void RunHarness::writeFile(std::string_view name, std::string_view content) const {
  ASSERT_TRUE(platform::WriteFileAtomically(project_.file(name), content, 0644).ok());
}

std::string RunHarness::readFile(std::string_view name) const {
  auto content = platform::ReadFile(project_.file(name));
  EXPECT_TRUE(content.ok()) << content.error().Text();
  // On a failed read the test is marked failed and an empty string is returned, so the caller can
  // go on.
  return content ? *content : std::string();
}

bool RunHarness::exists(std::string_view name) const {
  return platform::StatFile(project_.file(name)).ok();
}

const model::UUID& RunHarness::tenantID() {
  // Parsed once and dereferenced without a check, so the literal must stay a valid UUID.
  static const model::UUID id = *model::UUID::Parse("11111111-2222-4333-8444-555555555555");
  return id;
}

void RunHarness::addTenant() {
  model::Tenant tenant;
  tenant.ID = tenantID();
  tenant.TechnicalName = "acme";
  tenant.ReadableName = "Acme Corp";
  service_->AddTenant(tenant);
}

void RunHarness::storeLogin(const std::string& token) {
  service_->AddToken(token);
  // The store is opened on system_, the same system that run hands to Run, so commands find this
  // login.
  auto store = NewFileAuthStore("", system_);
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE((*store)->Save(StoredAuth{service_->BaseURL(), "dev@example.com", token}).ok());
}

std::string afterTenantQuestion(const Outcome& outcome) {
  constexpr std::string_view kTenantQuestion = "? Tenant number [1-1]: ";
  const std::size_t pos = outcome.out.find(kTenantQuestion);
  if (pos == std::string::npos) {
    ADD_FAILURE() << "no tenant question in: " << outcome.out;
    return outcome.out;
  }
  // Returns everything after the first tenant question. When there is none, a failure is recorded
  // and the whole output is returned.
  return outcome.out.substr(pos + kTenantQuestion.size());
}

std::string block(std::string_view name, std::string_view content) {
  return fmt::format("<qen:{}>\n{}\n</qen:{}>\n", name, content, name);
}

}  // namespace qen::qencli::testing
