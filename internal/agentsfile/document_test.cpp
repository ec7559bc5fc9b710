/*
 * Tests for AGENTSFILE documents: Parse and Render, the ScanBlocks scanner, the piecewise
 * DocumentReader, block upsert and removal, and the helpers that trim block edges and join text.
 * Most tests are tables of input text and expected segments or rendered text. Others compare two
 * readers on the same input: ScanBlocks and the reader must give exactly what Parse gives, errors
 * included. Seeded random generators produce the round-trip inputs, so a failure can be replayed
 * with the round number shown by SCOPED_TRACE.
 */
#include "internal/agentsfile/document.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "internal/base/text.h"

namespace qen::agentsfile {

// Readable failure output for segment lists.
void PrintTo(const Segment& segment, std::ostream* os) {
  // gtest finds PrintTo through argument-dependent lookup, so it must live in Segment's own
  // namespace and not in the anonymous one below.
  if (segment.Block) {
    *os << "block " << Quote(segment.Block->Name) << " " << Quote(segment.Block->Content);
  } else {
    *os << "text " << Quote(segment.Text);
  }
}

namespace {

// Shorthands for the expected segment lists: a text segment has no Block, and a block segment
// leaves Text empty.
Segment text(std::string t) { return Segment{std::move(t), std::nullopt}; }
Segment block(std::string name, std::string content) {
  return Segment{{}, Block{std::move(name), std::move(content)}};
}

// A failed parse is recorded and an empty document is returned, so the test goes on and its later
// comparisons report the mismatch too.
Document mustParse(std::string_view content) {
  Result<Document> doc = Document::Parse(content);
  EXPECT_TRUE(doc.ok()) << doc.error().Text();
  return doc.ok() ? *doc : Document{};
}

// Edge line breaks belong to the block, and only one of them per edge. For
// "top\r\n<qen:a>\r\nbody\r\n</qen:a>\r\nbottom", the CR LF after the start tag and the one before
// the end tag are trimmed away, while the CR LF pairs outside the tags stay in the text segments.
TEST(DocumentTest, ParseSplitsTextAndBlocks) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<Segment> want;
  };
  // In "<qen:<qen:a>", the first opener is not a tag because '<' cannot be part of a name, so the
  // scan starts again at the next '<' and the first five bytes become text.
  const Case cases[] = {
      {"empty", "", {}},
      {"text only, CR LF, no final break", "hello\r\nworld", {text("hello\r\nworld")}},
      {"look-alike tags are text",
       "<QEN:x> <qen: x> <qen:x > <qen:> <qen:a\n>",
       {text("<QEN:x> <qen: x> <qen:x > <qen:> <qen:a\n>")}},
      {"stray end tag is text", "a </qen:a> b", {text("a </qen:a> b")}},
      {"text around a block",
       "top\r\n<qen:a>\r\nbody\r\n</qen:a>\r\nbottom",
       {text("top\r\n"), block("a", "body"), text("\r\nbottom")}},
      {"adjacent blocks",
       "<qen:a>\nx\n</qen:a><qen:b>\ny\n</qen:b>",
       {block("a", "x"), block("b", "y")}},
      {"every name character", "<qen:A-z_0.9>\n\n</qen:A-z_0.9>", {block("A-z_0.9", "")}},
      {"leftmost tag after a false start",
       "<qen:<qen:a>x</qen:a>",
       {text("<qen:"), block("a", "x")}},
      {"end tag in the middle of a line",
       "<qen:a>\nx </qen:a> tail",
       {block("a", "x "), text(" tail")}},
      {"tags inside a block are content",
       "<qen:a>\n<qen:b>\n</qen:b>\n</qen:a>\n<qen:b>\ny\n</qen:b>",
       {block("a", "<qen:b>\n</qen:b>"), text("\n"), block("b", "y")}},
      {"first end tag closes the block",
       "<qen:a>1<qen:a>2</qen:a>3</qen:a>",
       {block("a", "1<qen:a>2"), text("3</qen:a>")}},
      {"only one break trimmed at each edge",
       "<qen:a>\n\n x \n\n</qen:a>",
       {block("a", "\n x \n")}},
      {"CR LF then LF trimmed at the start", "<qen:a>\r\n\nx\r\n</qen:a>", {block("a", "x")}},
      {"CR LF then LF trimmed at the end", "<qen:a>\nx\n\r\n</qen:a>", {block("a", "x")}},
      {"lone CR kept", "<qen:a>\rx\r</qen:a>", {block("a", "\rx\r")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mustParse(c.in).Segments, c.want);
  }
}

// Each case fixes the exact error text. The duplicate reported is the first repeat in file order:
// in c, b, a, b, a it is b, the fourth block. A missing end tag is reported even when a duplicate
// comes before it.
TEST(DocumentTest, ParseErrors) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"no end tag", "<qen:a>\nx", "parse managed block a: missing closing tag"},
      {"end tags of other blocks only", "<qen:a>\n</qen:b>\n</qen:c>\n",
       "parse managed block a: missing closing tag"},
      {"end tag differs in case", "<qen:a>\n</qen:A>",
       "parse managed block a: missing closing tag"},
      {"end tag with a space", "<qen:a>\n</qen:a >", "parse managed block a: missing closing tag"},
      {"second block unclosed", "<qen:a>\n</qen:a>\n<qen:b>x",
       "parse managed block b: missing closing tag"},
      {"duplicate", "<qen:a>\n</qen:a>\n<qen:b>\n</qen:b>\n<qen:a>\nx\n</qen:a>",
       "duplicate managed block a"},
      {"first repeat in file order, names unsorted",
       "<qen:c></qen:c><qen:b></qen:b><qen:a></qen:a><qen:b></qen:b><qen:a></qen:a>",
       "duplicate managed block b"},
      {"first repeat in file order, names sorted",
       "<qen:a></qen:a><qen:b></qen:b><qen:b></qen:b><qen:c></qen:c><qen:c></qen:c>",
       "duplicate managed block b"},
      {"repeat after the names stop being sorted",
       "<qen:a></qen:a><qen:b></qen:b><qen:a></qen:a><qen:c></qen:c><qen:c></qen:c>",
       "duplicate managed block a"},
      {"missing end wins over an earlier duplicate", "<qen:a>\n</qen:a><qen:a>\n</qen:a><qen:c>",
       "parse managed block c: missing closing tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Document> doc = Document::Parse(c.in);
    // Stops this case before error() is read from a successful result.
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().Text(), c.want);
  }
}

// ScanBlocks is what Parse reads with, and what the check before writing reads the rendered
// file with: the same blocks, the texts between them and the same errors.
TEST(DocumentTest, ScanBlocksReadsWhatParseReads) {
  // Some of these inputs fail, so the two readers are also compared on their errors.
  const char* const inputs[] = {
      "",
      "just text",
      "a<qen:x>\r\nbody\r\n</qen:x>b<qen:y></qen:y>",
      "<qen:x>\n\nkeep\n\n</qen:x>\n<qen:x2>\n</qen:x2>",
      "<qen:>x</qen:> <qen:a b> <qen:a>\n</qen:a>",
      "<qen:a>\n</qen:a><qen:b>",
      "<qen:a>\n</qen:a>x<qen:a>\n</qen:a>",
      "<qen:c></qen:c><qen:b></qen:b><qen:a></qen:a><qen:b></qen:b><qen:a></qen:a>",
  };
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    const Result<Document> doc = Document::Parse(in);
    std::vector<std::string_view> texts;
    const auto scanned = ScanBlocks(in, &texts);
    ASSERT_EQ(scanned.ok(), doc.ok());
    if (!doc.ok()) {
      EXPECT_EQ(scanned.error().Text(), doc.error().Text());
      continue;
    }
    // texts has one entry per segment, and next walks the scanned blocks alongside the document's
    // block segments.
    ASSERT_EQ(texts.size(), doc->Segments.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const Segment& segment = doc->Segments[i];
      if (segment.Block) {
        EXPECT_EQ(texts[i], "");
        ASSERT_LT(next, scanned->size());
        EXPECT_EQ((*scanned)[next].Name, segment.Block->Name);
        EXPECT_EQ((*scanned)[next].Content, segment.Block->Content);
        ++next;
      } else {
        EXPECT_EQ(texts[i], segment.Text);
      }
    }
    EXPECT_EQ(next, scanned->size());
    // Leaving out the texts pointer must not change which blocks are found.
    EXPECT_EQ(ScanBlocks(in)->size(), scanned->size());
  }
}

// Whatever the pieces, the reader reads what Parse reads, errors included.
TEST(DocumentTest, ReaderInPiecesReadsWhatParseReads) {
  // Piece sizes from 1 to 7 cut tags at every position. With 1000, the short inputs arrive in one
  // piece, while the 3000-byte names are still cut.
  struct Case {
    const char* name;
    std::string in;
  };
  const Case cases[] = {
      {"empty", ""},
      {"text only", "just text\n"},
      {"blocks and texts", "top\n<qen:a>\r\nbody\r\n</qen:a>\n\n<qen:b>\nx\n</qen:b>tail"},
      {"block first and last", "<qen:a>\n</qen:a>"},
      {"not tags", "<qen:>x</qen:> <qen:a b> <qen <qen:a\n"},
      {"tag opener at the very end", "text <qen:"},
      {"name at the very end", "text <qen:abc"},
      {"long name cut by every piece", "<qen:" + std::string(3000, 'n') +
                                           ">\nx\n</qen:" + std::string(3000, 'n') +
                                           "> <qen:" + std::string(2000, 'm')},
      {"end tag of another block inside", "<qen:a>\n</qen:b>\n</qen:a>"},
      {"end tag almost there", "<qen:a>\n</qen:a </qen:a>"},
      {"missing end tag", "<qen:a>\n</qen:a><qen:b>\nbody"},
      {"duplicate", "<qen:b></qen:b><qen:a></qen:a><qen:b></qen:b>"},
      {"missing end wins over a duplicate", "<qen:a></qen:a><qen:a></qen:a><qen:c>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Document> whole = Document::Parse(c.in);
    for (const std::size_t size : {1U, 2U, 3U, 5U, 7U, 1000U}) {
      SCOPED_TRACE(size);
      DocumentReader reader;
      // The empty input adds no piece at all, so Finish also runs on a reader that was given
      // nothing.
      for (std::size_t at = 0; at < c.in.size(); at += size) {
        reader.Add(std::string_view(c.in).substr(at, size));
      }
      const Result<Document> pieces = reader.Finish();
      ASSERT_EQ(pieces.ok(), whole.ok());
      if (whole.ok()) {
        EXPECT_EQ(*pieces, *whole);
      } else {
        EXPECT_EQ(pieces.error().Text(), whole.error().Text());
      }
    }
  }
}

// A large file, read as a project file is read: its size known first, then 64 KiB pieces.
TEST(DocumentTest, ReaderReadsALargeFileInPiecesAsParseReadsIt) {
  // The names are zero-padded, so they are unique and in ascending order, and every block is well
  // formed. Each block is roughly 190 bytes, so 4000 of them pass 512 KiB.
  std::string text = "user notes\n";
  for (int i = 0; i < 4000; ++i) {
    text += fmt::format("<qen:rule-{:05}>\n# Rule {}\n\n{}\n</qen:rule-{:05}>\n\n", i, i,
                        std::string(static_cast<std::size_t>(40 + i % 200), 'x'), i);
  }
  // Ensures that the 64 KiB pieces split the text at least nine times, and that ExpectSize has a
  // real size to reserve for.
  ASSERT_GT(text.size(), std::size_t{512} << 10);
  DocumentReader reader;
  reader.ExpectSize(text.size());
  for (std::size_t at = 0; at < text.size(); at += std::size_t{64} << 10) {
    reader.Add(std::string_view(text).substr(at, std::size_t{64} << 10));
  }
  const Result<Document> pieces = reader.Finish();
  const Result<Document> whole = Document::Parse(text);
  ASSERT_TRUE(pieces.ok() && whole.ok());
  EXPECT_EQ(*pieces, *whole);
  EXPECT_EQ(pieces->ManagedBlockCount(), 4000U);
}

// Whatever edge breaks the source had, Render writes exactly one LF after the start tag and one
// before the end tag. Text outside blocks keeps its CR LF pairs.
TEST(DocumentTest, BlocksNotInCanonicalFormRenderWithOneLineBreakAtEachEdge) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"one line", "<qen:a>x</qen:a>", "<qen:a>\nx\n</qen:a>"},
      {"CR LF edges", "t\r\n<qen:a>\r\nx\r\ny\r\n</qen:a>\r\n",
       "t\r\n<qen:a>\nx\r\ny\n</qen:a>\r\n"},
      {"empty", "<qen:a></qen:a>", "<qen:a>\n\n</qen:a>"},
      {"one LF", "<qen:a>\n</qen:a>", "<qen:a>\n\n</qen:a>"},
      {"LF then CR LF", "<qen:a>\n\r\n</qen:a>", "<qen:a>\n\n</qen:a>"},
      {"content ending in CR", "<qen:a>\nx\r\n</qen:a>", "<qen:a>\nx\n</qen:a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mustParse(c.in).Render(), c.want);
  }
}

// The check before writing relies on these offsets to know where each block's content was
// put; any other offset would let it skip a comparison it needs.
TEST(DocumentTest, RenderSaysWhereEachBlockContentBegins) {
  // Offsets count bytes. In "t\n<qen:ab>\nxy\n</qen:ab>\n\n<qen:c>\n", the 2 bytes of text plus
  // the 9 of "<qen:ab>\n" give 11. Adding "xy\n</qen:ab>" (12), "\n\n" (2) and "<qen:c>\n" (8)
  // gives 33.
  struct Case {
    const char* name;
    Document in;
    std::string want;
    std::vector<std::size_t> offsets;
  };
  const Case cases[] = {
      {"no blocks", Document{{text("abc")}}, "abc", {}},
      {"one block", Document{{block("a", "x")}}, "<qen:a>\nx\n</qen:a>", {8}},
      {"text and blocks",
       Document{{text("t\n"), block("ab", "xy"), text("\n\n"), block("c", "")}},
       "t\n<qen:ab>\nxy\n</qen:ab>\n\n<qen:c>\n\n</qen:c>",
       {11, 33}},
      {"a name of two bytes in UTF-8",
       Document{{block("\xC3\xA9", "z")}},
       "<qen:\xC3\xA9>\nz\n</qen:\xC3\xA9>",
       {9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The vector is filled in advance, so the test shows that Render replaces its contents rather
    // than appending to them.
    std::vector<std::size_t> offsets = {7, 7, 7};
    EXPECT_EQ(c.in.Render(offsets), c.want);
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(c.in.Render(), c.want);
  }
}

// Documents built from pieces that can never form a start tag by accident, with blocks
// whose raw content is LF, C, LF and C does not end in CR: Render gives back every byte.
TEST(DocumentTest, RenderGivesBackEveryAcceptedTextInCanonicalForm) {
  // Partial, miscased and spaced tags, stray end tags and a non-UTF-8 byte, none of which Parse
  // may take for a start tag.
  const std::vector<std::string> textPieces = {"x",        " ",        "\n",      "\r\n",     "\r",
                                               "<qen:",    "<qen:>",   "<QEN:a>", "<qen: a>", "a",
                                               "</qen:a>", "</qen:b>", "#",       "\xff"};
  const std::vector<std::string> names = {"a", "b", "c.d", "x_y-1"};
  // A fixed seed makes every run produce the same 2000 documents.
  std::mt19937 random(20240601);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  // The enclosing block's end tag is skipped, because it would close the block early and leave the
  // rest as text.
  const auto randomText = [&](std::size_t maxPieces, std::string_view forbiddenEndTag) {
    std::string out;
    for (std::size_t n = pick(maxPieces + 1); n > 0; --n) {
      const std::string& piece = textPieces[pick(textPieces.size())];
      if (piece != forbiddenEndTag) out += piece;
    }
    return out;
  };
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> order = names;
    std::shuffle(order.begin(), order.end(), random);
    // Keeps a random number of the shuffled names, from none to all four, so no name repeats and
    // Parse never reports a duplicate.
    order.resize(pick(order.size() + 1));
    std::string content = randomText(4, "");
    std::size_t blocks = 0;
    for (const std::string& name : order) {
      std::string inner = randomText(5, "</qen:" + name + ">");
      inner += "<qen:b>";  // a start tag inside a block is content
      inner += randomText(2, "</qen:" + name + ">");
      while (!inner.empty() && inner.back() == '\r') inner.pop_back();
      // Written with one LF at each edge, the form Render itself writes, so the rendered text must
      // equal the input byte for byte.
      content += fmt::format("<qen:{0}>\n{1}\n</qen:{0}>", name, inner);
      content += randomText(3, "");
      ++blocks;
    }
    const Document doc = mustParse(content);
    EXPECT_EQ(doc.ManagedBlockCount(), blocks);
    EXPECT_EQ(doc.Render(), content);
  }
}

// For arbitrary text: when Parse accepts it, the rendered text parses to the same document,
// unless a block's content ends in CR, which the next parse takes for part of the line break
// before the end tag.
TEST(DocumentTest, ParsingTheRenderedTextGivesTheSameDocument) {
  // Whole tags for only two names make duplicates and unclosed blocks common, and those inputs are
  // skipped.
  const std::vector<std::string> pieces = {"x",       "\n",       "\r\n",    "\r",
                                           "<qen:a>", "</qen:a>", "<qen:b>", "</qen:b>",
                                           "<qen:",   ">",        "a",       "b"};
  std::mt19937 random(7);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    for (int n = std::uniform_int_distribution<int>(0, 12)(random); n > 0; --n) {
      content += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    Result<Document> doc = Document::Parse(content);
    if (!doc.ok()) continue;
    ++accepted;
    SCOPED_TRACE(Quote(content));
    const bool endsInCR =
        std::any_of(doc->Segments.begin(), doc->Segments.end(),
                    [](const Segment& s) { return s.Block && EndsWith(s.Block->Content, "\r"); });
    // For example, content "x\r" renders as "\nx\r\n</qen:a>", and the next parse trims that CR
    // LF, leaving "x".
    if (endsInCR) continue;
    const std::string rendered = doc->Render();
    const Document again = mustParse(rendered);
    EXPECT_EQ(again.Segments, doc->Segments);
    // Rendering the reparsed document must give the same text, so Render reaches a fixed point
    // after one round.
    EXPECT_EQ(again.Render(), rendered);
  }
  // Ensures the property was checked on enough accepted inputs to mean something.
  EXPECT_GT(accepted, 1000);
}

// The prefix is 1.1 MB of openers that never complete. All of it must end up in one text segment,
// followed by the one real block.
TEST(DocumentTest, ManyFalseStartsAreText) {
  std::string content;
  for (int i = 0; i < 100000; ++i) content += "<qen:x<qen:";
  content += "<qen:a>y</qen:a>";
  const Document doc = mustParse(content);
  ASSERT_EQ(doc.Segments.size(), 2u);
  EXPECT_EQ(doc.Segments[1], block("a", "y"));
}

// CR LF counts as a line break, so "word\r\n" gets a single LF and becomes "word\r\n\n". An
// existing block keeps its place between its texts, and later blocks are untouched.
TEST(DocumentTest, UpsertBlockSeparatesANewBlockByABlankLine) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"empty document", "", "<qen:n>\nN\n</qen:n>"},
      {"word without a line break", "word", "word\n\n<qen:n>\nN\n</qen:n>"},
      {"one line break", "word\n", "word\n\n<qen:n>\nN\n</qen:n>"},
      {"CR LF counts as one line break", "word\r\n", "word\r\n\n<qen:n>\nN\n</qen:n>"},
      {"blank line kept", "word\n\n", "word\n\n<qen:n>\nN\n</qen:n>"},
      {"more blank lines kept", "word\n\n\n", "word\n\n\n<qen:n>\nN\n</qen:n>"},
      {"after a block", "<qen:a>\nA\n</qen:a>", "<qen:a>\nA\n</qen:a>\n\n<qen:n>\nN\n</qen:n>"},
      {"replaced in place", "top\n<qen:n>\nold\n</qen:n>\nbottom<qen:z>\n\n</qen:z>",
       "top\n<qen:n>\nN\n</qen:n>\nbottom<qen:z>\n\n</qen:z>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = mustParse(c.in);
    doc.upsertBlock(Block{"n", "N"});
    EXPECT_EQ(doc.Render(), c.want);
  }
}

// upsertBlock does not check names. The parser reads such a block back as plain text, with no
// block in it.
TEST(DocumentTest, UpsertBlockWritesNamesTheParserDoesNotRecognise) {
  Document doc;
  doc.upsertBlock(Block{"a b", "x"});
  EXPECT_EQ(doc.Render(), "<qen:a b>\nx\n</qen:a b>");
  EXPECT_EQ(mustParse(doc.Render()).ManagedBlockCount(), 0u);
}

// The cases show the seam rule. One leading LF of the text after the block is dropped when the
// text before it is empty or ends in "\n\n". Otherwise both sides are kept: "top\n" and "\nbottom"
// join into "top\n\nbottom". A CR LF after the block is never dropped.
TEST(DocumentTest, RemoveBlockJoinsTheTextAroundIt) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"only block", "<qen:a>\nA\n</qen:a>", ""},
      {"only block and its line break", "<qen:a>\nA\n</qen:a>\n", ""},
      {"first block drops one LF after it", "<qen:a>\nA\n</qen:a>\n\nrest", "\nrest"},
      {"first block, CR LF after it kept", "<qen:a>\nA\n</qen:a>\r\nrest", "\r\nrest"},
      {"last block keeps the blank line before it", "top\n\n<qen:a>\nA\n</qen:a>", "top\n\n"},
      {"blank line before, LF after", "top\n\n<qen:a>\nA\n</qen:a>\nbottom", "top\n\nbottom"},
      {"blank lines on both sides give three LF", "top\n\n<qen:a>\nA\n</qen:a>\n\nbottom",
       "top\n\n\nbottom"},
      {"single LF before", "top\n<qen:a>\nA\n</qen:a>\nbottom", "top\n\nbottom"},
      {"inline block", "top<qen:a>\nA\n</qen:a>bottom", "topbottom"},
      {"block before it", "<qen:x>\n\n</qen:x><qen:a>\nA\n</qen:a>\ntext",
       "<qen:x>\n\n</qen:x>text"},
      {"block after it", "t\n<qen:a>\nA\n</qen:a><qen:b>\nB\n</qen:b>", "t\n<qen:b>\nB\n</qen:b>"},
      {"no such block", "t\n<qen:b>\nB\n</qen:b>\n", "t\n<qen:b>\nB\n</qen:b>\n"},
      {"names are exact", "<qen:A>\n\n</qen:A>", "<qen:A>\n\n</qen:A>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = mustParse(c.in);
    doc.RemoveBlock("a");
    EXPECT_EQ(doc.Render(), c.want);
    // Removal must keep the invariant from Parse: no empty text segment remains, not even when the
    // document's only block is removed.
    for (const Segment& s : doc.Segments) EXPECT_TRUE(s.Block || !s.Text.empty());
  }
}

// Blocks added by upsertBlock are appended. findBlock returns a segment index, so "a" is at 2
// because the text "x" sits at 1, and the lookup is case-sensitive.
TEST(DocumentTest, ManagedBlockNamesInDocumentOrder) {
  Document doc = mustParse("<qen:b>\n\n</qen:b>x<qen:a>\n\n</qen:a>");
  doc.upsertBlock(Block{"B", ""});
  EXPECT_EQ(doc.ManagedBlockNames(), (std::vector<std::string>{"b", "a", "B"}));
  EXPECT_EQ(doc.ManagedBlockCount(), 3u);
  EXPECT_EQ(doc.findBlock("a"), std::optional<std::size_t>(2));
  EXPECT_EQ(doc.findBlock("A"), std::nullopt);
  EXPECT_TRUE(Document{}.ManagedBlockNames().empty());
  EXPECT_EQ(Document{}.Render(), "");
}

TEST(DocumentTest, SeamHelpers) {
  using detail::ensureBlockSeparator;
  using detail::mergeAdjacentText;
  using detail::normalizeBlockContent;
  EXPECT_EQ(normalizeBlockContent("\r\n\n\r\n"), "");
  EXPECT_EQ(normalizeBlockContent("\n\r\nx\n\n"), "\r\nx\n");
  // Only the trailing CR LF is removed, so the lone CR in front of it stays.
  EXPECT_EQ(normalizeBlockContent("\r\r\n"), "\r");
  EXPECT_EQ(normalizeBlockContent(""), "");
  EXPECT_EQ(normalizeBlockContent("\r"), "\r");
  EXPECT_EQ(normalizeBlockContent("\r\n"), "");
  EXPECT_EQ(normalizeBlockContent("\n\n"), "");
  EXPECT_EQ(normalizeBlockContent("x\r"), "x\r");
  EXPECT_EQ(mergeAdjacentText("", "\n\nx"), "\nx");
  EXPECT_EQ(mergeAdjacentText("", "x"), "x");
  EXPECT_EQ(mergeAdjacentText("x\n", ""), "x\n");
  EXPECT_EQ(mergeAdjacentText("x\n\n", "\ny"), "x\n\ny");
  EXPECT_EQ(mergeAdjacentText("x\n", "\ny"), "x\n\ny");
  // A blank line made of CR LF pairs does not count as one, so the LF on the right is kept.
  EXPECT_EQ(mergeAdjacentText("x\r\n\r\n", "\ny"), "x\r\n\r\n\ny");
  EXPECT_EQ(ensureBlockSeparator(""), "");
  EXPECT_EQ(ensureBlockSeparator("x"), "x\n\n");
  EXPECT_EQ(ensureBlockSeparator("x\n"), "x\n\n");
  EXPECT_EQ(ensureBlockSeparator("\n\n"), "\n\n");
  // Empty content still renders with a line break on each side of it.
  EXPECT_EQ(renderBlock(Block{"n", ""}), "<qen:n>\n\n</qen:n>");
}

}  // namespace
}  // namespace qen::agentsfile
