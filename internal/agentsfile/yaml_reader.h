#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "internal/base/result.h"

// A strict mapping layer over yaml-cpp's node tree: a duplicate key is an error, a boolean
// is only true or false, an integer only a plain decimal, a null leaves the field as it is,
// unknown keys are skipped and a node of the wrong kind is an error. Errors read
// "yaml: line L, column C: what".
namespace qen::agentsfile {

class YamlDecoder {
 public:
  using FieldFn = std::function<qen::Status(std::string_view key, const YAML::Node& value)>;
  using ItemFn = std::function<qen::Status(const YAML::Node& item)>;

  // Reads the first document of `text` and hands its root to `decode`. Every exception of
  // yaml-cpp, from reading or from walking the nodes, becomes an Error.
  static qen::Status Decode(
      std::string_view text,
      const std::function<qen::Status(YamlDecoder&, const YAML::Node&)>& decode);

  // Calls `field` once per key of a mapping, in order.
  qen::Status Map(const YAML::Node& node, const FieldFn& field);
  // Calls `item` once per item of a sequence, in order.
  qen::Status List(const YAML::Node& node, const ItemFn& item);
  qen::Status Text(const YAML::Node& node, std::string& out);
  qen::Status TextList(const YAML::Node& node, std::vector<std::string>& out);
  qen::Status Bool(const YAML::Node& node, bool& out);
  qen::Status Int(const YAML::Node& node, std::int64_t& out);

 private:
  explicit YamlDecoder(std::size_t nodeBudget) : budget_(nodeBudget) {}
  // Aliases let a small file name one node many times; the budget keeps the walk
  // proportional to the size of the text.
  qen::Status visit(const YAML::Node& node);

  std::size_t budget_;
};

Error YamlError(const YAML::Mark& mark, std::string_view what);

}  // namespace qen::agentsfile
