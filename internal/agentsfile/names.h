#pragma once

#include <string>
#include <string_view>
#include <vector>

// Lists of technical names. Names are compared byte for byte and sorted in ascending byte
// order.
namespace qen::agentsfile {

// Each name trimmed; blanks dropped; only the first occurrence of each kept, in order.
std::vector<std::string> uniqueNamesPreserveOrder(const std::vector<std::string>& names);
// uniqueNamesPreserveOrder, then sorted.
std::vector<std::string> sortedUniqueNames(const std::vector<std::string>& names);

// The names with `name` added (when missing), cleaned and sorted.
std::vector<std::string> addName(const std::vector<std::string>& names, std::string_view name);
// The names without any element equal to `name`, cleaned and sorted.
std::vector<std::string> removeName(const std::vector<std::string>& names, std::string_view name);
// The elements of `before` equal to no element of `after`, cleaned, in the order of `before`.
std::vector<std::string> diffNames(const std::vector<std::string>& before,
                                   const std::vector<std::string>& after);
// The names joined with ", ".
std::string joinNames(const std::vector<std::string>& names);

}  // namespace qen::agentsfile
