#pragma once

#include <memory>

#include "internal/cmdtree/command.h"

// A tree shaped like qen's, shared by the tests and the demo program the completion test runs.
// Every run step writes the command path, the quoted arguments and the flag values it sees.
namespace qen::cmdtree::sample {

inline constexpr const char* kDefaultAPIURL = "https://api.example";
inline constexpr const char* kDefaultAgentsFile = "AGENTS.md";

std::unique_ptr<Command> NewTree();

}  // namespace qen::cmdtree::sample
