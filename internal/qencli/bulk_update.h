#pragma once

#include <string>

#include "internal/base/result.h"
#include "internal/qencli/client.h"
#include "internal/qencli/command.h"
#include "internal/qencli/output.h"
#include "internal/qencli/project_state.h"

namespace qen::qencli {

// `qen instruction|profile|prompt update --all` and `qen update` once the tenant is chosen and
// the project loaded: refreshes every installed resource of the command's kind (all kinds for
// the resource "all") in memory, writes only the files whose bytes change, or with --dry-run
// previews them, then reports one line per resource and the counts. Any failure comes before
// the first write, so it leaves every file as it was.
Status executeBulkUpdate(const Command& command, const Terminal& out, APIClient& client,
                         const std::string& tenantID, const std::string& token,
                         ProjectState& project);

}  // namespace qen::qencli
