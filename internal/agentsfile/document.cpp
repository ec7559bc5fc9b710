#include "internal/agentsfile/document.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "internal/base/text.h"

namespace qen::agentsfile {
namespace {

constexpr std::string_view kStartTagOpen = "<qen:";

bool isNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

struct StartTag {
  std::size_t begin;  // of "<qen:"
  std::size_t end;    // just after ">"
  std::string_view name;
};

// The leftmost "<qen:NAME>" at or after `from`, in one pass: a candidate's name ends at the
// first byte that is not a name byte, and no later candidate can start before that byte,
// because "<" is not a name byte.
std::optional<StartTag> findStartTag(std::string_view content, std::size_t from) {
  std::size_t at = content.find(kStartTagOpen, from);
  while (at != std::string_view::npos) {
    const std::size_t nameBegin = at + kStartTagOpen.size();
    std::size_t nameEnd = nameBegin;
    while (nameEnd < content.size() && isNameByte(content[nameEnd])) ++nameEnd;
    if (nameEnd > nameBegin && nameEnd < content.size() && content[nameEnd] == '>') {
      return StartTag{at, nameEnd + 1, content.substr(nameBegin, nameEnd - nameBegin)};
    }
    at = content.find(kStartTagOpen, nameEnd);
  }
  return std::nullopt;
}

bool isText(const Segment& segment) { return !segment.Block.has_value(); }

// Returns where the content begins in out.
std::size_t appendBlock(std::string& out, const Block& block) {
  out += kStartTagOpen;
  out += block.Name;
  out += ">\n";
  const std::size_t contentAt = out.size();
  out += block.Content;
  out += "\n</qen:";
  out += block.Name;
  out += '>';
  return contentAt;
}

std::size_t renderedSize(const Block& block) {
  return 2 * block.Name.size() + block.Content.size() + 15;
}

// Calls onText(text) for each user text and onBlock(name, content) for each block, in file
// order; the error is that of the first block without its closing tag.
template <typename OnText, typename OnBlock>
qen::Status scanPieces(std::string_view content, OnText onText, OnBlock onBlock) {
  std::size_t pos = 0;
  std::string closing;
  while (pos < content.size()) {
    const std::optional<StartTag> tag = findStartTag(content, pos);
    if (!tag) {
      onText(content.substr(pos));
      break;
    }
    if (tag->begin > pos) onText(content.substr(pos, tag->begin - pos));
    pos = tag->end;
    closing.assign("</qen:").append(tag->name).push_back('>');
    const std::size_t closeAt = content.find(closing, pos);
    if (closeAt == std::string_view::npos) {
      return Error(fmt::format("parse managed block {}: missing closing tag", tag->name));
    }
    onBlock(tag->name, detail::normalizeBlockContent(content.substr(pos, closeAt - pos)));
    pos = closeAt + closing.size();
  }
  return {};
}

// The first name, in file order, that an earlier one repeats; forEachName(fn) calls fn with
// each name in file order. Names in sorted order, as a generated file often has them, need no
// hashing: a repeat then stands right after its first.
template <typename ForEachName>
std::optional<std::string_view> firstRepeatedName(ForEachName forEachName, std::size_t count) {
  std::optional<std::string_view> previous;
  std::optional<std::string_view> repeated;
  bool sorted = true;
  forEachName([&](std::string_view name) {
    if (!sorted) return;
    if (previous && name < *previous) sorted = false;
    if (previous && name == *previous && !repeated) repeated = name;
    previous = name;
  });
  if (sorted) return repeated;
  repeated.reset();
  std::unordered_set<std::string_view> seen(count);
  forEachName([&](std::string_view name) {
    if (!repeated && !seen.insert(name).second) repeated = name;
  });
  return repeated;
}

qen::Status checkBlockNames(const std::vector<Segment>& segments) {
  const auto forEachName = [&](const auto& fn) {
    for (const Segment& segment : segments) {
      if (segment.Block) fn(segment.Block->Name);
    }
  };
  if (const auto repeated = firstRepeatedName(forEachName, segments.size() / 2)) {
    return Error(fmt::format("duplicate managed block {}", *repeated));
  }
  return {};
}

// An upper bound of the segments of a text: each block needs a start tag, and texts and
// blocks alternate.
std::size_t segmentBound(std::string_view content) {
  std::size_t tags = 0;
  for (std::size_t at = content.find(kStartTagOpen); at != std::string_view::npos;
       at = content.find(kStartTagOpen, at + kStartTagOpen.size())) {
    ++tags;
  }
  return 2 * tags + 1;
}

}  // namespace

Result<std::vector<BlockView>> ScanBlocks(std::string_view content,
                                          std::vector<std::string_view>* texts,
                                          std::size_t expectedBlocks) {
  std::vector<BlockView> blocks;
  blocks.reserve(expectedBlocks);
  const qen::Status scanned = scanPieces(
      content,
      [&](std::string_view text) {
        if (texts != nullptr) texts->push_back(text);
      },
      [&](std::string_view name, std::string_view blockContent) {
        blocks.push_back(BlockView{name, blockContent});
        if (texts != nullptr) texts->push_back({});  // the block's place among the texts
      });
  if (!scanned) return scanned.error();
  const auto forEachName = [&](const auto& fn) {
    for (const BlockView& block : blocks) fn(block.Name);
  };
  if (const auto repeated = firstRepeatedName(forEachName, blocks.size())) {
    return Error(fmt::format("duplicate managed block {}", *repeated));
  }
  return blocks;
}

Result<Document> Document::Parse(std::string_view content) {
  // Straight into the segments, reserved once: the file and its copy are the memory a large
  // document needs, and nothing else should add to it.
  Document doc;
  doc.Segments.reserve(segmentBound(content));
  const qen::Status scanned = scanPieces(
      content,
      [&](std::string_view text) {
        doc.Segments.push_back(Segment{std::string(text), std::nullopt});
      },
      [&](std::string_view name, std::string_view blockContent) {
        doc.Segments.push_back(Segment{{}, Block{std::string(name), std::string(blockContent)}});
      });
  if (!scanned) return scanned.error();
  if (qen::Status unique = checkBlockNames(doc.Segments); !unique) return unique.error();
  return doc;
}

namespace {

struct PartialTag {
  std::optional<StartTag> tag;
  // Without a tag: the text before this offset holds no start tag, whatever follows.
  std::size_t decided = 0;
};

// findStartTag on a text that may go on: a candidate whose name runs to the end, or a
// "<qen:" cut off at the end, is left undecided. nameChecked tells how far the name of an
// undecided candidate at `from` is known to run, so that a long one is not scanned again for
// every piece; it is updated for the next call.
PartialTag findStartTagSoFar(std::string_view content, std::size_t from, bool end,
                             std::size_t& nameChecked) {
  std::size_t at = content.find(kStartTagOpen, from);
  const std::size_t checked = at == from ? nameChecked : 0;
  nameChecked = 0;
  while (at != std::string_view::npos) {
    const std::size_t nameBegin = at + kStartTagOpen.size();
    std::size_t nameEnd = std::max(nameBegin, at == from ? at + checked : 0);
    while (nameEnd < content.size() && isNameByte(content[nameEnd])) ++nameEnd;
    if (nameEnd == content.size() && !end) {
      nameChecked = nameEnd - at;
      return {std::nullopt, at};
    }
    if (nameEnd > nameBegin && nameEnd < content.size() && content[nameEnd] == '>') {
      return {StartTag{at, nameEnd + 1, content.substr(nameBegin, nameEnd - nameBegin)}, at};
    }
    at = content.find(kStartTagOpen, nameEnd);
  }
  const std::size_t keep = end ? 0 : kStartTagOpen.size() - 1;
  return {std::nullopt, std::max(from, content.size() > keep ? content.size() - keep : 0)};
}

}  // namespace

void DocumentReader::Add(std::string_view piece) {
  unread_ += piece;
  take(false);
}

Result<Document> DocumentReader::Finish() {
  take(true);
  if (failure_) return *failure_;
  Document doc;
  doc.Segments = std::move(segments_);
  if (qen::Status unique = checkBlockNames(doc.Segments); !unique) return unique.error();
  return doc;
}

void DocumentReader::flushText() {
  if (text_.empty()) return;
  // A copy of its own size: text_ keeps its room for the next text.
  segments_.push_back(Segment{std::string(text_), std::nullopt});
  text_.clear();
}

void DocumentReader::take(bool end) {
  const std::string_view unread = unread_;
  std::size_t pos = 0;
  for (;;) {
    if (open_) {
      const std::size_t closeAt = unread.find(open_->closing, std::max(pos, open_->searchFrom));
      if (closeAt == std::string_view::npos) {
        if (end) {
          failure_ = Error(fmt::format("parse managed block {}: missing closing tag", open_->name));
          return;
        }
        // An end tag can only begin where it would not have been found whole.
        const std::size_t room = open_->closing.size() - 1;
        open_->searchFrom = std::max(pos, unread.size() > room ? unread.size() - room : 0);
        break;
      }
      const std::string_view raw = unread.substr(pos, closeAt - pos);
      segments_.push_back(Segment{
          {}, Block{std::move(open_->name), std::string(detail::normalizeBlockContent(raw))}});
      pos = closeAt + open_->closing.size();
      open_.reset();
      continue;
    }
    const PartialTag found = findStartTagSoFar(unread, pos, end, nameChecked_);
    if (!found.tag) {
      text_.append(unread.substr(pos, found.decided - pos));
      pos = found.decided;
      if (end) flushText();
      break;
    }
    text_.append(unread.substr(pos, found.tag->begin - pos));
    flushText();
    std::string name(found.tag->name);
    std::string closing = "</qen:" + name + ">";
    open_ = OpenBlock{std::move(name), std::move(closing), 0};
    pos = found.tag->end;
  }
  unread_.erase(0, pos);
  if (open_) open_->searchFrom -= std::min(open_->searchFrom, pos);
  taken_ += pos;
  // A generated file holds blocks of much the same size throughout: what the first 256 KiB
  // hold, with an eighth to spare, is enough for the rest. Growing by doubling instead would
  // hold up to twice the segments' memory at the end. A smaller file is done before that.
  constexpr std::size_t kSample = std::size_t{256} << 10;
  if (!reserved_ && taken_ >= kSample && taken_ < expectedSize_) {
    reserved_ = true;
    const std::size_t estimate = segments_.size() * expectedSize_ / taken_;
    segments_.reserve(estimate + estimate / 8 + 8);
  }
}

std::string Document::Render() const {
  std::vector<std::size_t> contentOffsets;
  return Render(contentOffsets);
}

std::string Document::Render(std::vector<std::size_t>& contentOffsets) const {
  std::size_t size = 0;
  std::size_t blocks = 0;
  for (const Segment& s : Segments) {
    size += s.Block ? renderedSize(*s.Block) : s.Text.size();
    if (s.Block) ++blocks;
  }
  std::string out;
  out.reserve(size);
  contentOffsets.clear();
  contentOffsets.reserve(blocks);
  for (const Segment& s : Segments) {
    if (s.Block) {
      contentOffsets.push_back(appendBlock(out, *s.Block));
    } else {
      out += s.Text;
    }
  }
  return out;
}

std::vector<std::string> Document::ManagedBlockNames() const {
  std::vector<std::string> names;
  for (const Segment& s : Segments) {
    if (s.Block) names.push_back(s.Block->Name);
  }
  return names;
}

std::vector<const Block*> Document::Blocks() const {
  std::vector<const Block*> blocks;
  for (const Segment& s : Segments) {
    if (s.Block) blocks.push_back(&*s.Block);
  }
  return blocks;
}

std::size_t Document::ManagedBlockCount() const {
  std::size_t count = 0;
  for (const Segment& s : Segments) {
    if (s.Block) ++count;
  }
  return count;
}

void Document::RemoveBlock(std::string_view name) {
  const std::optional<std::size_t> found = findBlock(name);
  if (!found) return;
  const auto at = static_cast<std::ptrdiff_t>(*found);
  const bool textBefore = *found > 0 && isText(Segments[*found - 1]);
  const bool textAfter = *found + 1 < Segments.size() && isText(Segments[*found + 1]);
  if (textBefore && textAfter) {
    Segment& before = Segments[*found - 1];
    before.Text = detail::mergeAdjacentText(before.Text, Segments[*found + 1].Text);
    Segments.erase(Segments.begin() + at, Segments.begin() + at + 2);
    return;
  }
  if (textAfter) {
    Segment& after = Segments[*found + 1];
    after.Text = detail::mergeAdjacentText("", after.Text);
    // A text that was only the line break after the block goes with it, so that no empty
    // text segment is left behind.
    if (after.Text.empty()) {
      Segments.erase(Segments.begin() + at, Segments.begin() + at + 2);
      return;
    }
  }
  Segments.erase(Segments.begin() + at);
}

void Document::upsertBlock(Block block) {
  if (const std::optional<std::size_t> found = findBlock(block.Name)) {
    Segments[*found].Block = std::move(block);
    return;
  }
  if (!Segments.empty()) {
    Segment& last = Segments.back();
    if (last.Block) {
      Segments.push_back(Segment{"\n\n", std::nullopt});
    } else {
      last.Text = detail::ensureBlockSeparator(last.Text);
    }
  }
  Segments.push_back(Segment{{}, std::move(block)});
}

qen::Status Document::validate() const {
  std::unordered_set<std::string_view> seen;
  for (const Segment& s : Segments) {
    if (s.Block && !seen.insert(s.Block->Name).second) {
      return Error(fmt::format("duplicate managed block {}", s.Block->Name));
    }
  }
  return {};
}

std::optional<std::size_t> Document::findBlock(std::string_view name) const {
  for (std::size_t i = 0; i < Segments.size(); ++i) {
    if (Segments[i].Block && Segments[i].Block->Name == name) return i;
  }
  return std::nullopt;
}

std::string renderBlock(const Block& block) {
  std::string out;
  out.reserve(renderedSize(block));
  appendBlock(out, block);
  return out;
}

namespace detail {

std::string_view normalizeBlockContent(std::string_view content) {
  // Byte by byte rather than with StartsWith and EndsWith: this runs for every block read.
  const auto crlfAt = [&](std::size_t at) {
    return content[at] == '\r' && content[at + 1] == '\n';
  };
  if (content.size() >= 2 && crlfAt(0)) content.remove_prefix(2);
  if (!content.empty() && content.front() == '\n') content.remove_prefix(1);
  if (content.size() >= 2 && crlfAt(content.size() - 2)) content.remove_suffix(2);
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  return content;
}

std::string mergeAdjacentText(std::string_view left, std::string_view right) {
  if (left.empty()) {
    if (StartsWith(right, "\n")) right.remove_prefix(1);
    return std::string(right);
  }
  if (right.empty()) return std::string(left);
  if (EndsWith(left, "\n\n") && StartsWith(right, "\n")) right.remove_prefix(1);
  std::string out;
  out.reserve(left.size() + right.size());
  out += left;
  out += right;
  return out;
}

std::string ensureBlockSeparator(std::string_view text) {
  std::string out(text);
  if (text.empty() || EndsWith(text, "\n\n")) return out;
  out += EndsWith(text, "\n") ? "\n" : "\n\n";
  return out;
}

}  // namespace detail
}  // namespace qen::agentsfile
