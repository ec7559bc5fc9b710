#pragma once

#include <string>

namespace qen::qencli {

// "qen VERSION", with the short commit in parentheses when the build was configured in a git
// checkout: "qen 0.1.0 (abc1234)".
std::string versionText();

}  // namespace qen::qencli
