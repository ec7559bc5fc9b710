/*
 * Exercises BufferedReader over StringReader sources, and the byte limit of StringWriter, with
 * gtest.
 */
#include "internal/base/io.h"

#include <gtest/gtest.h>

namespace qen {
namespace {

TEST(BufferedReaderTest, ReadsLinesAndReportsEndOfInput) {
  // Only LF ends a line, so the CR stays in the text.
  StringReader source("first\r\nsecond\nlast");
  BufferedReader reader(source, 4);  // a small buffer makes lines span several reads
  auto a = reader.ReadLine();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->text, "first\r\n");
  EXPECT_FALSE(a->ended);
  auto b = reader.ReadLine();
  EXPECT_EQ(b->text, "second\n");
  auto c = reader.ReadLine();
  EXPECT_EQ(c->text, "last");
  EXPECT_TRUE(c->ended);
  // Reading after the end gives an empty line marked ended, not an error.
  auto d = reader.ReadLine();
  EXPECT_EQ(d->text, "");
  EXPECT_TRUE(d->ended);
}

TEST(BufferedReaderTest, KeepsTypedAheadTextBetweenLines) {
  StringReader source("a\nb\n");
  BufferedReader reader(source);
  EXPECT_EQ(reader.ReadLine()->text, "a\n");
  EXPECT_EQ(reader.ReadLine()->text, "b\n");
}

TEST(BufferedReaderTest, ReadErrorIsNotEndOfInput) {
  // The error follows the text "partial", which is lost with it.
  StringReader source("partial", Error("read /dev/stdin: input/output error"));
  BufferedReader reader(source);
  auto line = reader.ReadLine();
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error().Text(), "read /dev/stdin: input/output error");
}

TEST(StringWriterTest, FailsOnceFull) {
  // There is room for three bytes, so the second write keeps one byte and fails.
  StringWriter w(3);
  EXPECT_TRUE(w.Write("ab").ok());
  EXPECT_FALSE(w.Write("cd").ok());
  EXPECT_EQ(w.str(), "abc");
}

}  // namespace
}  // namespace qen
