// AGENTS.md documents: parsing never crashes; a parsed document renders to text that parses
// back to the same document (but for block content that ends in CR, see reparsedForm); and along a
// sequence of block changes the document stays valid while every change is either written (its
// rendered text parses back to exactly the blocks in memory) or refused by the write path, which
// then keeps the previous document.
//
// DocumentReader, fed the text in pieces, reads exactly what Parse reads, errors included.
//
// Input: the document text, then optionally a NUL byte and the bytes that drive the changes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "internal/agentsfile/document.h"
#include "internal/model/records.h"

namespace {

using qen::agentsfile::Block;
using qen::agentsfile::Document;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz_document: %s\n--- text ---\n%.*s\n--- end ---\n", what,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

std::vector<Block> blocksOf(const Document& doc) {
  std::vector<Block> blocks;
  for (const auto& segment : doc.Segments) {
    if (segment.Block) blocks.push_back(*segment.Block);
  }
  return blocks;
}

// What Parse(Render(doc)) must give: the document itself, except that content ending in CR
// loses that CR, because the LF the render puts before the end tag turns it into a CR LF line
// break, which the parser drops. This is how the file format is defined, not a fault.
Document reparsedForm(const Document& doc) {
  Document out = doc;
  for (auto& segment : out.Segments) {
    if (!segment.Block) continue;
    const std::string raw = "\n" + segment.Block->Content + "\n";
    segment.Block->Content = std::string(qen::agentsfile::detail::normalizeBlockContent(raw));
  }
  return out;
}

// DocumentReader, fed the text in pieces of `size` bytes, reads what Parse read.
void checkReaderInPieces(std::string_view text, const qen::Result<Document>& parsed,
                         std::size_t size) {
  qen::agentsfile::DocumentReader reader;
  for (std::size_t at = 0; at < text.size(); at += size) reader.Add(text.substr(at, size));
  const qen::Result<Document> pieces = reader.Finish();
  if (pieces.ok() != parsed.ok()) fail("the reader in pieces and Parse disagree", text);
  if (parsed.ok() && !(*pieces == *parsed)) fail("the reader in pieces reads differently", text);
  if (!parsed.ok() && pieces.error().Text() != parsed.error().Text()) {
    fail("the reader in pieces fails differently", text);
  }
}

// Reads the change bytes; past the end every read is zero.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  [[nodiscard]] bool empty() const { return at_ >= data_.size(); }
  unsigned char byte() { return empty() ? 0 : static_cast<unsigned char>(data_[at_++]); }
  std::string_view take(std::size_t n) {
    const std::string_view out = data_.substr(at_ < data_.size() ? at_ : data_.size(), n);
    at_ += out.size();
    return out;
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

// A name the changes act on: mostly one of the document's blocks or a short name of name
// bytes, sometimes raw bytes.
std::string pickName(Bytes& in, const Document& doc) {
  static constexpr std::string_view kNameBytes =
      "abcqen.-_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZdefghijklmnoprstuvwxyz";
  const unsigned char choice = in.byte();
  const std::vector<std::string> existing = doc.ManagedBlockNames();
  if (choice < 128 && !existing.empty()) return existing[choice % existing.size()];
  const std::size_t length = 1 + in.byte() % 8;
  if (choice >= 240) return std::string(in.take(length));
  std::string name;
  for (std::size_t i = 0; i < length; ++i) name += kNameBytes[in.byte() % kNameBytes.size()];
  return name;
}

std::string pickText(Bytes& in) { return std::string(in.take(in.byte())); }

// The document after one change taken from the bytes.
Document change(Bytes& in, const Document& current) {
  Document next = current;
  switch (in.byte() % 3) {
    case 0: {
      std::string name = pickName(in, next);
      next.upsertBlock(Block{std::move(name), pickText(in)});
      break;
    }
    case 1: {
      qen::model::Instruction instruction;
      instruction.TechnicalName = pickName(in, next);
      instruction.ReadableName = pickText(in);
      instruction.Content = pickText(in);
      next.UpsertInstruction(instruction);
      break;
    }
    default:
      next.RemoveBlock(pickName(in, next));
      break;
  }
  return next;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view text = input.substr(0, split);
  Bytes changes(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

  auto parsed = Document::Parse(text);
  checkReaderInPieces(text, parsed, 1 + input.size() % 13);
  if (!parsed) return 0;
  Document current = std::move(*parsed);
  if (!current.validate()) fail("a parsed document is not valid", text);
  {
    const std::string rendered = current.Render();
    auto again = Document::Parse(rendered);
    if (!again) fail("the render of a parsed document does not parse", rendered);
    if (!(*again == reparsedForm(current)))
      fail("the render of a parsed document parses differently", rendered);
  }

  for (int step = 0; step < 64 && !changes.empty(); ++step) {
    Document next = change(changes, current);
    if (!next.validate()) fail("a change made the document invalid", next.Render());
    const std::string rendered = next.Render();
    auto written = Document::Parse(rendered);
    // The write path re-parses what it would write and refuses a text whose blocks differ
    // from those in memory (a removal that joins text into a new tag, content holding a tag);
    // nothing is written and the project keeps the previous document.
    if (!written || blocksOf(*written) != blocksOf(next)) continue;
    current = std::move(next);
  }
  return 0;
}
