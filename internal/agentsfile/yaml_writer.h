#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A small block-style YAML writer: mappings and sequences nested four columns deep, LF line
// ends, no document marker. A sequence under a key stands at the next multiple of four
// after the key's column, and the fields of a mapping item are aligned after its "- ".
namespace qen::agentsfile {

class YamlWriter {
 public:
  void Field(std::string_view key, std::string_view text);
  void IntField(std::string_view key, std::int64_t value);
  void BoolField(std::string_view key, bool value);
  // "key:" and a sequence under it, up to the matching EndSequence.
  void BeginSequence(std::string_view key);
  void EndSequence();
  // A mapping item of the current sequence; its first field follows the dash.
  void BeginItem();
  void EndItem();
  // A text item of the current sequence.
  void Item(std::string_view text);

  [[nodiscard]] const std::string& Text() const { return out_; }

 private:
  struct Level {
    bool sequence;
    std::size_t column;  // of the keys of a mapping, of the dashes of a sequence
  };
  void startLine(std::size_t column);

  std::string out_;
  std::vector<Level> levels_{{false, 0}};
  bool dashPending_ = false;
};

// The text as a YAML scalar that reads back as the same text: plain where plain style
// carries it and it cannot be taken for another type, double-quoted otherwise.
std::string YamlScalar(std::string_view text);

namespace detail {
bool needsQuotes(std::string_view text);
}  // namespace detail

}  // namespace qen::agentsfile
