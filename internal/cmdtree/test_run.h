#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/base/io.h"
#include "internal/cmdtree/command.h"
#include "internal/cmdtree/sample_tree.h"

namespace qen::cmdtree::testing {

// What one Execute over a fresh sample tree wrote and returned.
struct Outcome {
  std::string out;
  std::string err;
  std::optional<std::string> error;
};

inline Outcome RunSample(const std::vector<std::string>& args) {
  auto root = sample::NewTree();
  StringWriter out;
  StringWriter err;
  const Status st = Execute(*root, args, out, err);
  return {out.str(), err.str(), st.ok() ? std::nullopt : std::optional(st.error().Text())};
}

}  // namespace qen::cmdtree::testing
