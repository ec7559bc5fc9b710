/*
 * Checks that every accepted form parses to one canonical string, that each rejected input yields
 * its exact error text, and that the zero and random identifiers print and compare as expected.
 */
#include "internal/model/uuid.h"

#include <gtest/gtest.h>

namespace qen::model {
namespace {

TEST(UUIDTest, AcceptedFormsReadAsTheSameIdentifier) {
  const std::string canonical = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  const char* forms[] = {
      "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
      "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
      "6ba7b8109dad11d180b400c04fd430c8",
      "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
      "URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
      "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
  };
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    auto id = UUID::Parse(form);
    ASSERT_TRUE(id.ok()) << id.error().Text();
    EXPECT_EQ(id->String(), canonical);
  }
}

TEST(UUIDTest, Errors) {
  // Covers each error path: the length switch, the urn prefix check, a misplaced hyphen, and a
  // non-hexadecimal digit in both the hyphenated and bare forms.
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid UUID length: 0"},
      {"abc", "invalid UUID length: 3"},
      {"urx:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "invalid urn prefix: \"urx:uuid:\""},
      {"6ba7b810x9dad-11d1-80b4-00c04fd430c8", "invalid UUID format"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", "invalid UUID format"},
      {"6ba7b8109dad11d180b400c04fd430cz", "invalid UUID format"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    auto id = UUID::Parse(in);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().Text(), want);
  }
}

TEST(UUIDTest, ZeroAndRandom) {
  EXPECT_TRUE(UUID().IsZero());
  EXPECT_EQ(UUID().String(), "00000000-0000-0000-0000-000000000000");
  const UUID a = UUID::Random();
  EXPECT_FALSE(a.IsZero());
  // Two random identifiers share only their six fixed bits, so equal values here would mean the
  // shared generator did not advance.
  EXPECT_NE(a, UUID::Random());
  EXPECT_EQ(a.String()[14], '4');
}

}  // namespace
}  // namespace qen::model
