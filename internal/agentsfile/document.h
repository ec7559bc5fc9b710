#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/model/records.h"

// AGENTS.md as an ordered list of user text and managed blocks. Text outside blocks belongs
// to the user and is kept byte for byte; blocks belong to qen and are replaced or removed.
namespace qen::agentsfile {

struct Block {
  std::string Name;
  // What stands between the tags, without the line breaks right after the start tag and
  // right before the end tag.
  std::string Content;
  friend bool operator==(const Block&, const Block&) = default;
};

// User text when Block is empty; a managed block otherwise (Text is then ignored).
struct Segment {
  std::string Text;
  std::optional<agentsfile::Block> Block;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// A default-constructed document is an empty file.
struct Document {
  // After Parse: text segments are never empty, never adjacent, and block names are unique.
  std::vector<Segment> Segments;

  static Result<Document> Parse(std::string_view content);

  [[nodiscard]] std::string Render() const;
  // As Render, and where each block's content begins in the text, in file order.
  [[nodiscard]] std::string Render(std::vector<std::size_t>& contentOffsets) const;
  [[nodiscard]] std::vector<std::string> ManagedBlockNames() const;
  [[nodiscard]] std::size_t ManagedBlockCount() const;
  // The managed blocks in file order, valid until the document changes.
  [[nodiscard]] std::vector<const agentsfile::Block*> Blocks() const;

  // Removes the first block of that name and joins the text around it; no such block is no
  // change.
  void RemoveBlock(std::string_view name);

  // The instruction's rendered text as the block named after its technical name.
  void UpsertInstruction(const model::Instruction& instruction);
  // The profile's summary as the block named after its technical name; the blocks of its
  // instructions are left alone.
  void UpsertProfile(const model::InstructionProfile& profile);

  // Replaces the block of the same name in place, or appends it after a blank line.
  void upsertBlock(Block block);
  [[nodiscard]] qen::Status validate() const;
  // The index into Segments of the first block with exactly that name.
  [[nodiscard]] std::optional<std::size_t> findBlock(std::string_view name) const;

  friend bool operator==(const Document&, const Document&) = default;
};

// Reads a document piece by piece, exactly as Document::Parse reads the whole text, holding
// only the part of the text not yet taken into segments: a large file is then never in memory
// twice.
class DocumentReader {
 public:
  // The size of the whole text, when known before it is read: the segments are then reserved
  // once, from how many the first part of the text holds.
  void ExpectSize(std::size_t size) { expectedSize_ = size; }
  void Add(std::string_view piece);
  // The document or Parse's error for the text added; the reader is spent afterwards.
  Result<Document> Finish();

 private:
  // Takes what the text so far decides into segments; at the end, everything.
  void take(bool end);
  void flushText();

  std::string unread_;
  std::string text_;
  // The block whose start tag was taken, and where its end tag may begin in unread_.
  struct OpenBlock {
    std::string name;
    std::string closing;
    std::size_t searchFrom = 0;
  };
  std::optional<OpenBlock> open_;
  // How far the name of a start tag cut off at the start of unread_ is known to run.
  std::size_t nameChecked_ = 0;
  std::vector<Segment> segments_;
  std::optional<Error> failure_;
  std::size_t expectedSize_ = 0;
  std::size_t taken_ = 0;
  bool reserved_ = false;
};

// A block as it stands in a text: views into that text.
struct BlockView {
  std::string_view Name;
  // As in Block::Content.
  std::string_view Content;
};

// The blocks of a text, read exactly as Parse reads them and with the same errors, without
// copying anything; texts, when given, receives the user text between them in order, with an
// empty view in each block's place. expectedBlocks, when known, saves growing the list.
Result<std::vector<BlockView>> ScanBlocks(std::string_view content,
                                          std::vector<std::string_view>* texts = nullptr,
                                          std::size_t expectedBlocks = 0);

// The block as it stands in the file, from its start tag to its end tag.
std::string renderBlock(const Block& block);

namespace detail {

// Drops one leading CR LF, then one leading LF, then one trailing CR LF, then one trailing LF.
std::string_view normalizeBlockContent(std::string_view content);
// Joins the text before and after a removed block, dropping at most one LF at the seam.
std::string mergeAdjacentText(std::string_view left, std::string_view right);
// The text, ending in a blank line unless it is empty.
std::string ensureBlockSeparator(std::string_view text);

}  // namespace detail

}  // namespace qen::agentsfile
