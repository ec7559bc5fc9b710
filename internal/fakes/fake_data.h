#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/fakes/fake_service.h"
#include "internal/model/records.h"

// The content of a fake instruction service, read from a directory of files that people
// read and edit:
//
//   account.yaml                              email, password
//   tenants/NAME/tenant.yaml                  readable_name, id (optional)
//   tenants/T/instructions/NAME.md            front matter: readable_name, version, tags, id;
//                                             the Markdown after it is the content
//   tenants/T/profiles/NAME.yaml              readable_name, description, version, id,
//                                             instructions: names, or mappings of name and
//                                             version_constraint
//   tenants/T/prompts/NAME/prompt.md          front matter: readable_name, version, id,
//                                             templating_enabled, variables (name, title,
//                                             description, type, default_value); then content
//   tenants/T/prompts/NAME/files/...          the prompt's extra files, named by their path
//                                             below files/
//
// The front matter is YAML between a first line "---" and the next line "---". Technical
// names come from the file and directory names; hidden files and names ending in "~" are
// skipped. An ID that is not given is derived from the tenant, the kind and the name, so it
// stays the same from one start to the next.
namespace qen::fakes {

struct ServiceAccount {
  std::string Email;
  std::string Password;
};

struct ServiceTenant {
  model::Tenant Tenant;
  std::vector<model::Instruction> Instructions;
  std::vector<model::InstructionProfile> Profiles;
  std::vector<model::Prompt> Prompts;
};

struct ServiceData {
  ServiceAccount Account;
  // In ascending order of technical name; so are the resources of each tenant.
  std::vector<ServiceTenant> Tenants;
};

// Reads a data directory. A failure names the file and the problem in one line:
// "PATH: problem".
Result<ServiceData> LoadServiceData(const std::string& dir);

// Puts every tenant and resource into the service. The account is not added: the caller
// chooses its token.
void AddServiceData(FakeService& service, const ServiceData& data);

namespace detail {
// A name-based (version 5) UUID in the data directory's own namespace.
model::UUID NameBasedUUID(std::string_view name);
}  // namespace detail

}  // namespace qen::fakes
