/*
 * Reads a YAML text into typed values while limiting how many nodes a walk may touch. Decode
 * parses the text, builds a decoder whose budget is twice the text length plus 64, and passes the
 * root to a callback. The callback walks the tree with Map, List, Text, TextList, Bool and Int.
 * Each of these spends one unit of budget on the node it is given, and Map spends one more on each
 * key. Aliases that name a node many times therefore run out the budget instead of stretching the
 * walk.
 */
#include "internal/agentsfile/yaml_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <unordered_map>

#include "internal/base/text.h"

namespace qen::agentsfile {
namespace {

// The full forms of the !!bool and !!int tags; Bool and Int read a scalar with the matching tag
// like a plain one.
constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";

// Names a node's kind for error messages. An undefined node, such as a missing map entry, falls
// through to "nothing".
std::string_view kindName(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map:
      return "a mapping";
    case YAML::NodeType::Sequence:
      return "a sequence";
    case YAML::NodeType::Scalar:
      return "a scalar";
    case YAML::NodeType::Null:
      return "null";
    case YAML::NodeType::Undefined:
      break;
  }
  return "nothing";
}

// A plain scalar, or one with the given explicit tag: a quoted "true" or "1" is text.
bool isUntaggedOr(const YAML::Node& node, std::string_view tag) {
  // yaml-cpp tags an untagged plain scalar "?" and a quoted one "!", which fails both tests.
  return node.Tag() == "?" || node.Tag() == tag;
}

// One optional sign, then at least one ASCII digit: "-12", "+7" and "007" pass, while "", "+",
// "0x1F", "1_000" and "1.0" fail.
bool isDecimal(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// yaml-cpp marks count from zero, hence the +1. A null mark gives the message with no position.
Error YamlError(const YAML::Mark& mark, std::string_view what) {
  if (mark.is_null()) return Error(fmt::format("yaml: {}", what));
  return Error(fmt::format("yaml: line {}, column {}: {}", mark.line + 1, mark.column + 1, what));
}

qen::Status YamlDecoder::Decode(
    std::string_view text,
    const std::function<qen::Status(YamlDecoder&, const YAML::Node&)>& decode) {
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    // Example: a 100-byte text allows 264 visits, and an empty one allows 64.
    YamlDecoder decoder(2 * text.size() + 64);
    return decode(decoder, root);
  } catch (const YAML::Exception& e) {
    // The message comes from e.msg rather than what(), because what() already contains the
    // position that YamlError adds.
    return YamlError(e.mark, e.msg);
  } catch (const std::exception& e) {
    return Error(fmt::format("yaml: {}", e.what()));
  }
}

qen::Status YamlDecoder::visit(const YAML::Node& node) {
  // The node is used only for its mark in this error.
  if (budget_ == 0) return YamlError(node.Mark(), "document contains excessive aliasing");
  --budget_;
  return {};
}

qen::Status YamlDecoder::Map(const YAML::Node& node, const FieldFn& field) {
  // The node costs a visit before the null check, so a null value also spends budget.
  if (qen::Status s = visit(node); !s) return s;
  if (node.IsNull()) return {};
  if (!node.IsMap()) {
    return YamlError(node.Mark(), fmt::format("expected a mapping, found {}", kindName(node)));
  }
  // Keeps the mark of each key's first definition so a duplicate error can name its line.
  std::unordered_map<std::string, YAML::Mark> seen;
  for (auto it = node.begin(); it != node.end(); ++it) {
    const YAML::Node key = it->first;
    // The value is not visited here; it costs budget only if field passes it to a reader.
    if (qen::Status s = visit(key); !s) return s;
    // Only scalar keys can be ours; a key of another kind is skipped like any unknown key.
    if (!key.IsScalar()) continue;
    // Keys compare by scalar text, so a plain a and a quoted "a" clash.
    const auto [previous, inserted] = seen.emplace(key.Scalar(), key.Mark());
    if (!inserted) {
      return YamlError(key.Mark(), fmt::format("mapping key {} already defined at line {}",
                                               Quote(key.Scalar()), previous->second.line + 1));
    }
    // A failing field ends the walk at once, and later keys, even duplicates, are not examined.
    if (qen::Status s = field(key.Scalar(), it->second); !s) return s;
  }
  return {};
}

qen::Status YamlDecoder::List(const YAML::Node& node, const ItemFn& item) {
  if (qen::Status s = visit(node); !s) return s;
  if (node.IsNull()) return {};
  if (!node.IsSequence()) {
    return YamlError(node.Mark(), fmt::format("expected a sequence, found {}", kindName(node)));
  }
  for (auto it = node.begin(); it != node.end(); ++it) {
    // Items are not visited here; each one spends budget only when item hands it to a reader.
    if (qen::Status s = item(*it); !s) return s;
  }
  return {};
}

qen::Status YamlDecoder::Text(const YAML::Node& node, std::string& out) {
  if (qen::Status s = visit(node); !s) return s;
  if (node.IsNull()) return {};
  if (!node.IsScalar()) {
    return YamlError(node.Mark(), fmt::format("expected a text, found {}", kindName(node)));
  }
  // Any scalar counts as text, whatever its tag: 12 and true come out as their source spelling.
  out = node.Scalar();
  return {};
}

qen::Status YamlDecoder::TextList(const YAML::Node& node, std::vector<std::string>& out) {
  // Appends without clearing out. If an item fails, the items read before it stay in out.
  return List(node, [&](const YAML::Node& item) {
    std::string text;
    if (qen::Status s = Text(item, text); !s) return s;
    out.push_back(std::move(text));
    return qen::Status{};
  });
}

qen::Status YamlDecoder::Bool(const YAML::Node& node, bool& out) {
  if (qen::Status s = visit(node); !s) return s;
  if (node.IsNull()) return {};
  if (node.IsScalar() && isUntaggedOr(node, kBoolTag)) {
    const std::string& text = node.Scalar();
    // Only these six spellings count: yes, on, 1 and tRue are all errors.
    if (text == "true" || text == "True" || text == "TRUE") {
      out = true;
      return {};
    }
    if (text == "false" || text == "False" || text == "FALSE") {
      out = false;
      return {};
    }
  }
  // A scalar is quoted in the message and any other kind is named, as in "expected true or false,
  // found a sequence".
  const std::string found = node.IsScalar() ? Quote(node.Scalar()) : std::string(kindName(node));
  return YamlError(node.Mark(), fmt::format("expected true or false, found {}", found));
}

qen::Status YamlDecoder::Int(const YAML::Node& node, std::int64_t& out) {
  if (qen::Status s = visit(node); !s) return s;
  if (node.IsNull()) return {};
  if (!node.IsScalar() || !isUntaggedOr(node, kIntTag) || !isDecimal(node.Scalar())) {
    const std::string found = node.IsScalar() ? Quote(node.Scalar()) : std::string(kindName(node));
    return YamlError(node.Mark(), fmt::format("expected a decimal integer, found {}", found));
  }
  std::string_view digits = node.Scalar();
  // from_chars accepts a leading '-' but not '+', so only a plus sign is dropped: "+42" parses as
  // 42.
  if (digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The digits were already checked, so a failure here means the value lies outside int64, as with
  // 9223372036854775808.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return YamlError(node.Mark(), fmt::format("integer {} is out of range", Quote(node.Scalar())));
  }
  // out is written only on success, so a failing field keeps its earlier value.
  out = value;
  return {};
}

}  // namespace qen::agentsfile
