/*
 * Tests the JSON codec end to end: encoding records into compact text with escapes and omitted
 * empty fields, lenient decoding with exact and case-folded key matching, error texts that carry
 * the path to the bad value, RFC 3339 checks, and parsing streams that deliver bytes in small
 * pieces. The id and decode helpers keep the cases short, and decode goes through the Reader
 * overload of DecodeJSON, so most cases also use the stream parse. TrickleReader sets how many
 * bytes each read returns and how the stream ends, so a case can split text at chosen points or
 * fail after the text has been read.
 */
#include "internal/model/json_codec.h"

#include <gtest/gtest.h>

namespace qen::model {
namespace {

// Dereferences the parse result without checking it, so it is only given well-formed UUID text.
UUID id(std::string_view text) { return *UUID::Parse(text); }

template <class T>
Result<T> decode(std::string text) {
  // Going through a StringReader means text after the first JSON value is never decoded, as
  // DecodesLeniently relies on.
  StringReader in(std::move(text));
  return DecodeJSON<T>(in);
}

// Hands out its text a few bytes at a time, then fails or ends.
class TrickleReader final : public Reader {
 public:
  // step caps every read; errorAtEnd, when set, is what each read returns once the text is used
  // up, in place of the zero count that marks a clean end.
  TrickleReader(std::string text, std::size_t step, std::optional<Error> errorAtEnd = std::nullopt)
      : text_(std::move(text)), step_(step), errorAtEnd_(std::move(errorAtEnd)) {}
  Result<std::size_t> Read(char* buf, std::size_t size) override {
    // Once all bytes are handed out, every later call gives the same end or the same error.
    if (pos_ == text_.size()) {
      if (errorAtEnd_) return *errorAtEnd_;
      return std::size_t{0};
    }
    // n is the least of the buffer size, the step and the bytes left; the 11-byte text
    // "{\"items\": [" with step 4 gives reads of 4, 4 and 3 bytes, then the end.
    const std::size_t n = std::min({size, step_, text_.size() - pos_});
    text_.copy(buf, n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t step_;
  std::size_t pos_ = 0;
  std::optional<Error> errorAtEnd_;
};

TEST(JSONCodecTest, EncodesPullRequestInputWithEveryPart) {
  CreatePullRequestInput in;
  in.ResourceType = "instruction";
  in.ChangeType = "update";
  in.ResourceID = id("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  in.TechnicalName = "go-style";
  in.ReadableName = "Go <style> & \"more\"";
  in.ProposedVersion = "1.2.0";
  in.CommitMessage = "line\nbreak\ttab\x01 \u2028\u2029 bad\xff byte";
  in.Instruction = InstructionPullRequestData{"# Go\n", std::vector<std::string>{"go", "style"}};
  EXPECT_EQ(EncodeJSON(in),
            R"({"resource_type":"instruction","change_type":"update",)"
            R"("resource_id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","technical_name":"go-style",)"
            R"("readable_name":"Go \u003cstyle\u003e \u0026 \"more\"","proposed_version":"1.2.0",)"
            R"("commit_message":"line\nbreak\ttab\u0001 \u2028\u2029 bad\ufffd byte",)"
            R"("instruction":{"content":"# Go\n","tags":["go","style"]}})");
}

// Empty texts such as readable_name are still written, resource_id and the unset parts are left
// out, and an absent value inside a written part comes out as null ("variables").
TEST(JSONCodecTest, EncodesPullRequestInputWithoutOptionalParts) {
  CreatePullRequestInput in;
  in.ResourceType = "prompt";
  in.ChangeType = "create";
  in.TechnicalName = "review";
  in.Prompt = PromptPullRequestData{"Review ü", std::vector<PromptFile>{}, false, std::nullopt};
  EXPECT_EQ(
      EncodeJSON(in),
      R"({"resource_type":"prompt","change_type":"create","technical_name":"review",)"
      R"("readable_name":"","proposed_version":"","commit_message":"",)"
      R"("prompt":{"content":"Review ü","files":[],"templating_enabled":false,"variables":null}})");

  CreatePullRequestInput profile;
  profile.Profile = ProfilePullRequestData{
      "d", std::vector<ProfileInstructionRef>{
               {id("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), "a", "", "^1", ""}}};
  // In the instruction ref the two empty texts are dropped while the set ones stay, so those ref
  // fields are omit-empty.
  EXPECT_EQ(
      EncodeJSON(profile),
      R"({"resource_type":"","change_type":"","technical_name":"","readable_name":"",)"
      R"("proposed_version":"","commit_message":"","profile":{"description":"d","instruction_refs":)"
      R"([{"instruction_id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","instruction_technical_name":"a",)"
      R"("version_constraint":"^1"}]}})");
}

// "ID" and "READABLE_NAME" reach their fields only through case folding; "technical_name" wins
// over "Technical_Name" although it comes later, because folded keys are tried only after the
// exact pass and skip fields already matched exactly. Nulls leave fields empty, the unknown nested
// value is skipped, the urn:uuid: form is accepted, and the trailing text is never parsed.
TEST(JSONCodecTest, DecodesLeniently) {
  auto instruction = decode<Instruction>(R"({
    "ID": "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
    "tenant_id": "urn:uuid:6ba7b811-9dad-11d1-80b4-00c04fd430c8",
    "Technical_Name": "wrong case loses to the exact key",
    "technical_name": "go",
    "READABLE_NAME": "Go",
    "content": null,
    "tags": null,
    "unknown": {"deep": [1, 2, {"x": null}]},
    "version": "1",
    "created_at": "2024-02-29T23:59:59.123456789+01:00",
    "updated_at": null
  } trailing text is never read)");
  ASSERT_TRUE(instruction.ok()) << instruction.error().Text();
  Instruction want;
  want.ID = id("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  want.TenantID = id("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  want.TechnicalName = "go";
  want.ReadableName = "Go";
  want.Version = "1";
  want.CreatedAt.Text = "2024-02-29T23:59:59.123456789+01:00";
  EXPECT_EQ(*instruction, want);
  // The ID read from upper-case text is written back in lower case.
  EXPECT_EQ(EncodeJSON(instruction->ID), R"("6ba7b810-9dad-11d1-80b4-00c04fd430c8")");

  // "key" names no field, so its number is never type-checked.
  auto file = decode<PromptFile>(R"({"NAME":"a","Content":"b","key":1})");
  ASSERT_TRUE(file.ok()) << file.error().Text();
  EXPECT_EQ(*file, (PromptFile{"a", "b"}));
  // The long s and the Kelvin sign fold to "s" and "k".
  EXPECT_TRUE(KeyMatchesFold("\u212Aey", "key"));
  // Only whole keys match: neither a longer nor a shorter key matches after folding.
  EXPECT_FALSE(KeyMatchesFold("keys", "key"));
  EXPECT_FALSE(KeyMatchesFold("ke", "key"));
  // The long s in the key lets it reach the version field through the folded pass.
  auto ref = decode<ProfileInstructionRef>("{\"ver\u017Fion\":\"2\"}");
  ASSERT_TRUE(ref.ok()) << ref.error().Text();
  EXPECT_EQ(ref->Version, "2");

  // An empty object gives a default record, since readRecord resets the record before reading.
  auto empty = decode<Prompt>("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, Prompt{});
}

// Random IDs make the equality after the round trip cover every UUID field, nested records
// included.
TEST(JSONCodecTest, PullRequestRoundTrips) {
  PullRequest pr;
  pr.ID = UUID::Random();
  pr.TenantID = UUID::Random();
  pr.ResourceType = "profile";
  pr.ResourceID = UUID::Random();
  pr.Status = "open";
  pr.CreatedByUser =
      User{UUID::Random(), "a@b.c", "A", true, std::nullopt, {}, {"2024-01-01T00:00:00Z"}};
  pr.Profile = ProfilePullRequestData{"d", std::nullopt};
  pr.Comments = {
      PullRequestComment{UUID::Random(), pr.ID, "approve", "ok", std::nullopt, std::nullopt, {}}};
  pr.ConflictData = PullRequestConflictData{};
  pr.ConflictData->BaseTags = {"x"};
  pr.ConflictData->PromptFiles = {PromptFileConflict{"p", "modify", "", "c", ""}};
  pr.MergedAt = Timestamp{"2024-05-01T10:00:00.5-07:30"};
  const std::string text = EncodeJSON(pr);
  auto back = decode<PullRequest>(text);
  ASSERT_TRUE(back.ok()) << back.error().Text() << "\n" << text;
  EXPECT_EQ(*back, pr);
  // An absent reviewed_at is left out of the text instead of being written as null.
  EXPECT_EQ(text.find("reviewed_at"), std::string::npos);
  // The default creation time of the comment is written as the zero time, which reads back as a
  // default Timestamp.
  EXPECT_NE(text.find(R"("created_at":"0001-01-01T00:00:00Z")"), std::string::npos);
}

// Errors read "json: PATH: message", with only "json:" before the message when the bad value is
// the root itself.
TEST(JSONCodecTest, DecodingFailures) {
  const struct {
    const char* name;
    const char* json;
    const char* want;
  } cases[] = {
      {"text as number", R"({"version": 1})", "json: version: expected string, got number"},
      {"list as object", R"({"tags": {}})", "json: tags: expected array, got object"},
      {"list element", R"({"tags": ["a", false]})", "json: tags[1]: expected string, got boolean"},
      {"record as array", R"([])", "json: expected object, got array"},
      {"empty UUID", R"({"id": ""})", "json: id: invalid UUID length: 0"},
      {"bad UUID digit", R"({"tenant_id": "6ba7b810-9dad-11d1-80b4-00c04fd430cz"})",
       "json: tenant_id: invalid UUID format"},
      {"bad urn", R"({"id": "urx:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8"})",
       "json: id: invalid urn prefix: \"urx:uuid:\""},
      {"UUID as number", R"({"id": 7})", "json: id: expected UUID string, got number"},
      {"date only", R"({"created_at": "2024-01-01"})",
       "json: created_at: invalid RFC 3339 timestamp \"2024-01-01\""},
      {"timestamp as number", R"({"updated_at": 0})",
       "json: updated_at: expected timestamp string, got number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case decodes as Instruction, the record that has the version, tags, id, tenant_id,
    // created_at and updated_at fields.
    auto r = decode<Instruction>(c.json);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), c.want);
  }

  // The empty first ref decodes, so the failure is at index 1, and the path joins keys with dots
  // and indexes with brackets.
  auto nested =
      decode<PullRequest>(R"({"profile": {"instruction_refs": [{}, {"instruction_id": "x"}]}})");
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error().Text(),
            "json: profile.instruction_refs[1].instruction_id: invalid UUID length: 1");
  auto boolean = decode<Prompt>(R"({"templating_enabled": "yes"})");
  ASSERT_FALSE(boolean.ok());
  EXPECT_EQ(boolean.error().Text(), "json: templating_enabled: expected boolean, got string");
}

// Cases cover a dot before fractional seconds and at least one digit after it, leap days, day and
// month ranges, hour 24 and minute or second 60, upper-case T and Z, a required offset written
// with a colon, and offsets up to 23:59.
TEST(JSONCodecTest, Timestamps) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"2024-01-31T23:59:59Z", true},       {"2024-02-29T00:00:00.1Z", true},
      {"2023-12-01T08:30:00,5Z", false},    {"2023-02-29T00:00:00Z", false},
      {"2024-13-01T00:00:00Z", false},      {"2024-04-31T00:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},      {"2024-01-01T00:60:00Z", false},
      {"2024-01-01T00:00:60Z", false},      {"2024-01-01t00:00:00Z", false},
      {"2024-01-01T00:00:00z", false},      {"2024-01-01T00:00:00", false},
      {"2024-01-01T00:00:00.Z", false},     {"2024-01-01T00:00:00+0100", false},
      {"2024-01-01T00:00:00+24:00", false}, {"2024-01-01T00:00:00-23:59", true},
      {"2024-01-01 00:00:00Z", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = decode<Tenant>(std::string(R"({"created_at":")") + c.text + "\"}");
    EXPECT_EQ(r.ok(), c.ok);
    if (r.ok()) {
      // An accepted timestamp keeps its text byte for byte.
      EXPECT_EQ(r->CreatedAt.Text, c.text);
    }
  }
  auto zero = decode<Tenant>(R"({"created_at":"0001-01-01T00:00:00Z"})");
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->CreatedAt, Timestamp{});
}

TEST(JSONCodecTest, ParsesStreams) {
  // Invalid UTF-8 reads as U+FFFD, also when a valid sequence is split between two reads.
  TrickleReader split("[\"\xC3\xBC\xE2\x82\xAC\xFF\xE2\x82\"]", 1);
  // With reads of one byte, every multi-byte sequence is split between reads.
  auto value = ParseJSON(split);
  ASSERT_TRUE(value.ok()) << value.error().Text();
  EXPECT_EQ((*value)[0].get<std::string>(), "\u00FC\u20AC\uFFFD\uFFFD\uFFFD");

  // Whitespace alone holds no value, so this is a JSON error and not a read error.
  TrickleReader empty(" \n", 1);
  auto none = ParseJSON(empty);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "json: unexpected end of input");

  // The stream fails before a whole value is read, so its own error is returned, not a parse
  // error.
  TrickleReader broken("{\"items\": [", 4, Error("read body: connection reset"));
  auto failed = ParseJSON(broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "read body: connection reset");

  // Ending cleanly at the same point gives a parse error at column 12, just past the 11 bytes
  // read.
  TrickleReader truncated("{\"items\": [", 4);
  auto partial = ParseJSON(truncated);
  ASSERT_FALSE(partial.ok());
  EXPECT_EQ(partial.error().Text(),
            "json: parse error at line 1, column 12: syntax error while parsing value - unexpected "
            "end of input; "
            "expected '[', '{', or a literal");

  // A whole text must hold one value and nothing else.
  auto extra = ParseJSON(std::string_view("{} {}"));
  ASSERT_FALSE(extra.ok());
  EXPECT_EQ(
      extra.error().Text(),
      "json: parse error at line 1, column 4: syntax error while parsing value - unexpected '{'; "
      "expected end of input");
}

TEST(JSONCodecTest, TakesTheFirstValueOfAStream) {
  std::string longText;
  for (int i = 0; i < 100000; ++i) longText += "\u00E9x";
  struct Case {
    const char* name;
    std::string in;
    std::optional<Error> errorAtEnd;
    std::string want;  // the value as JSON text
  };
  // Once a whole value has been read, neither the text after it nor a failing read matters.
  const Case cases[] = {
      {"text after the value is ignored", "{\"a\":1} {oops", std::nullopt, R"({"a":1})"},
      {"a failure after the value is ignored", "[1, 2]  ", Error("read body: connection reset"),
       "[1,2]"},
      {"a long text across many reads", "[\"" + longText + "\"]", std::nullopt,
       "[\"" + longText + "\"]"},
      {"invalid UTF-8 late in a long text", "[\"" + longText + "\xC3\"]", std::nullopt,
       "[\"" + longText + "\uFFFD\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrickleReader in(c.in, 3000, c.errorAtEnd);
    auto value = ParseJSON(in);
    ASSERT_TRUE(value.ok()) << value.error().Text();
    EXPECT_EQ(value->dump(), c.want);
  }
}

// A value that is given up is read like a const one, with its large texts moved, not copied.
TEST(JSONCodecTest, ReadsAGivenUpValueByMovingItsTexts) {
  const std::string content(100000, 'c');
  struct Case {
    const char* name;
    std::string json;
  };
  const Case cases[] = {
      {"instruction", R"({"content":")" + content + R"(","Tags":["a"],"version":"2"})"},
      {"profile with instructions",
       R"({"instructions":[{"content":")" + content + R"("},{"CONTENT":"x"}],"version":"1"})"},
      {"prompt with files", R"({"files":[{"name":"a","content":")" + content + R"("}]})"},
      {"pull request",
       R"({"instruction":{"content":")" + content + R"("},"conflict_data":{"base_content":")" +
           content + R"(","prompt_files":[{"path":"p","proposed_content":")" + content +
           R"("}]},"prompt":{"content":"p","files":[{"name":"f","content":"c"}]}})"},
      {"failure inside", R"({"instructions":[{"content":"x"},{"version":3}]})"},
  };
  // Both decodes must succeed or fail together, with the same error text or equal records.
  const auto check = [](const auto& copied, auto&& moved) {
    ASSERT_EQ(copied.ok(), moved.ok());
    if (!copied.ok()) {
      EXPECT_EQ(moved.error().Text(), copied.error().Text());
      return;
    }
    EXPECT_EQ(*moved, *copied);
  };
  // Each case is decoded as all four record types; keys unknown to a type are ignored, so "failure
  // inside" fails only where "instructions" holds records.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto value = ParseJSON(std::string_view(c.json));
    ASSERT_TRUE(value.ok()) << value.error().Text();
    // Constructing a new json copies the value and gives that copy up, leaving *value whole for
    // the next decode.
    check(DecodeJSON<Instruction>(*value), DecodeJSON<Instruction>(nlohmann::json(*value)));
    check(DecodeJSON<InstructionProfile>(*value),
          DecodeJSON<InstructionProfile>(nlohmann::json(*value)));
    check(DecodeJSON<Prompt>(*value), DecodeJSON<Prompt>(nlohmann::json(*value)));
    check(DecodeJSON<PullRequest>(*value), DecodeJSON<PullRequest>(nlohmann::json(*value)));
  }

  // The record holds the very buffer the parsed value held.
  auto value = ParseJSON(std::string_view(cases[0].json));
  ASSERT_TRUE(value.ok());
  // At 100000 bytes the text sits in a heap buffer that a move hands over, so the record holding
  // this same pointer shows the text was moved, not copied.
  const char* buffer = (*value)["content"].get_ref<const std::string&>().data();
  auto instruction = DecodeJSON<Instruction>(std::move(*value));
  ASSERT_TRUE(instruction.ok());
  EXPECT_EQ(instruction->Content.data(), buffer);
  EXPECT_EQ(instruction->Content, content);
}

}  // namespace
}  // namespace qen::model
