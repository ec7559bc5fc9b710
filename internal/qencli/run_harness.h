#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/fakes/fake_service.h"
#include "internal/fakes/temp_dir.h"
#include "internal/model/records.h"
#include "internal/platform/system.h"

// Runs whole qen command lines in-process for tests: each harness has a project directory
// that is the working directory while it lives, a home directory of its own, and a fake
// instruction service that QEN_API_URL points at.
namespace qen::qencli::testing {

struct Outcome {
  Status status;
  std::string out;
  int exitCode = 0;
};

class RunHarness {
 public:
  RunHarness();
  RunHarness(const RunHarness&) = delete;
  RunHarness& operator=(const RunHarness&) = delete;
  ~RunHarness();

  // Runs qen with the arguments; `input` is standard input, and each password read takes the
  // next of `passwords` (none left: reading fails as it does without a console).
  Outcome run(const std::vector<std::string>& args, std::string input = "",
              std::vector<std::string> passwords = {});

  [[nodiscard]] fakes::FakeService& service() { return *service_; }
  [[nodiscard]] platform::FakeSystem& system() { return system_; }
  [[nodiscard]] const std::string& projectDir() const { return project_.path(); }
  [[nodiscard]] const std::string& homeDir() const { return home_.path(); }

  // Files relative to the project directory.
  void writeFile(std::string_view name, std::string_view content) const;
  [[nodiscard]] std::string readFile(std::string_view name) const;
  [[nodiscard]] bool exists(std::string_view name) const;

  // A tenant "acme" (readable name "Acme Corp") and a stored login for the fake service, so
  // commands run without asking for credentials; the tenant answer is then "1\n".
  static const model::UUID& tenantID();
  void addTenant();
  void storeLogin(const std::string& token = "stored-token");

 private:
  fakes::TempDir project_;
  fakes::TempDir home_;
  std::string previousDir_;
  std::unique_ptr<fakes::FakeService> service_;
  platform::FakeSystem system_;
};

// What a command wrote after the question for the (single) tenant was answered.
std::string afterTenantQuestion(const Outcome& outcome);

// A managed block as it stands in AGENTS.md, followed by a line feed.
std::string block(std::string_view name, std::string_view content);

}  // namespace qen::qencli::testing
