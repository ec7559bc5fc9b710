/*
 * Converts between JSON text and the model records. Parsing tries the fast reader first and falls
 * back to nlohmann's SAX parser over a UTF-8-cleaned copy. Errors name where they happened through
 * JSONPath, as in "json: items[2].id: expected UUID string, got number". Scalars are written by
 * hand with HTML-safe escaping and read leniently, so JSON null leaves the default value. Each
 * record type has one field table that both WriteRecord and ReadRecord receive, so a key added to
 * a table is both written and read.
 */
#include "internal/model/json_codec.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "internal/base/text.h"
#include "internal/model/json_fast_reader.h"

namespace qen::model {

// Builds the path by recursing to the root, whose parent is null and which contributes nothing.
// Indices are appended as [n] and keys are joined with dots, with no dot before the first key. The
// root, then key "items", index 2 and key "name" give "items[2].name".
std::string JSONPath::String() const {
  if (parent_ == nullptr) return {};
  std::string text = parent_->String();
  if (isIndex_) return fmt::format("{}[{}]", text, index_);
  if (!text.empty()) text += '.';
  text += key_;
  return text;
}

// The prefix that every error message carries: just "json" at the root, otherwise "json: "
// followed by the path, such as "json: items[2].name".
std::string JSONPath::Context() const {
  const std::string where = String();
  return where.empty() ? std::string("json") : "json: " + where;
}

// Errors read "<context>: <message>", for example "json: email: expected string, got number".
Error JSONPath::Fail(std::string_view message) const {
  return Error(fmt::format("{}: {}", Context(), message));
}

namespace {

// What validUTF8 puts in place of each invalid sequence. Its length is also reserved as headroom
// for the cleaned copy.
constexpr std::string_view kReplacementUTF8 = "\xEF\xBF\xBD";

// Only the four whitespace bytes that JSON allows between tokens. Other control bytes and Unicode
// spaces count as content.
bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text with every byte that is not part of a UTF-8 sequence replaced by U+FFFD, which
// the parser requires: `text` itself when it is valid, as it nearly always is, else a
// cleaned copy in `storage`.
std::string_view validUTF8(std::string_view text, std::string& storage) {
  // The first pass only scans, so valid text, the common case, costs no copy. pos stops at the
  // first byte that does not begin a valid sequence.
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const DecodedRune rune = DecodeRune(text, pos);
    if (!rune.valid) break;
    pos += rune.size;
  }
  // When the whole text is valid, the input view itself is returned and storage stays untouched.
  if (pos == text.size()) return text;
  storage.reserve(text.size() + kReplacementUTF8.size());
  // The second pass copies the valid prefix once, then rebuilds the rest byte by byte or rune by
  // rune.
  storage.assign(text.substr(0, pos));
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      storage += text[pos++];
      continue;
    }
    const DecodedRune rune = DecodeRune(text, pos);
    if (rune.valid) {
      storage.append(text.substr(pos, rune.size));
    } else {
      storage.append(kReplacementUTF8);
    }
    // An invalid sequence advances by the size that DecodeRune reports, so each failed decode
    // yields exactly one replacement.
    pos += rune.size;
  }
  return storage;
}

// True when any byte is not JSON whitespace. Bytes of 0x80 and above always count, so a lone
// multibyte space such as U+3000 makes the text non-blank.
bool hasContent(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || !isJSONSpace(c);
  });
}

// If no "] " follows the tag's start, the library's message is kept whole.
std::string parseErrorText(const nlohmann::json::exception& e) {
  std::string_view text = e.what();
  // Drop the library's "[json.exception.parse_error.101] " tag.
  if (StartsWith(text, "[json.exception.")) {
    if (const auto end = text.find("] "); end != std::string_view::npos)
      text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Parses straight from the contiguous text: the parser's stream adapter would take it one
// virtual call per byte. Without `wholeText` the first value is taken and the rest left
// alone. A failure to read that left no whole value is reported as the read failure.
Result<nlohmann::json> parseText(std::string_view raw, bool wholeText,
                                 const std::optional<Error>& readError) {
  try {
    // The fast reader either returns a value, returns nothing so that the general parser decides,
    // or throws. In the last two cases the same raw text goes through the path below.
    if (auto value = detail::ParseJSONFast(raw, wholeText)) return std::move(*value);
  } catch (const std::exception&) {
    // The general parser below meets the same trouble and reports it.
  }
  // storage must outlive text, which may view into it.
  std::string storage;
  const std::string_view text = validUTF8(raw, storage);
  nlohmann::json value;
  try {
    // The SAX DOM builder fills value. With wholeText as the strict flag, anything but whitespace
    // after the first value is an error; without it, parsing stops after the first value.
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> dom(value);
    nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &dom,
                              nlohmann::json::input_format_t::json, wholeText);
  } catch (const nlohmann::json::exception& e) {
    // A failed read outranks the parse error: the input was cut short, so the parser's complaint
    // about it says less.
    if (readError) return *readError;
    // Empty or all-whitespace input gets one fixed message instead of the library's wording.
    if (!hasContent(text)) return Error("json: unexpected end of input");
    return Error("json: " + parseErrorText(e));
  } catch (const std::exception& e) {
    return Error(fmt::format("json: {}", e.what()));
  }
  return value;
}

// Both sides of a comparison in KeyMatchesFold go through this. Every other code point, including
// other non-ASCII letters, is returned unchanged, so "É" and "é" stay different.
char32_t foldToLowerASCII(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r - 'A' + 'a';
  // The only non-ASCII letters whose case folding reaches an ASCII letter.
  if (r == U'\u212A') return 'k';  // KELVIN SIGN
  if (r == U'\u017F') return 's';  // LATIN SMALL LETTER LONG S
  return r;
}

// The library's own type names, such as "string", "number", "object" or "null".
std::string_view jsonTypeName(const nlohmann::json& value) { return value.type_name(); }

// Produces messages such as "json: id: expected UUID string, got number".
Error typeError(const nlohmann::json& value, std::string_view want, const JSONPath& path) {
  return path.Fail(fmt::format("expected {}, got {}", want, jsonTypeName(value)));
}

// Returns false when the span runs past the end, so callers need no separate length check for it.
bool isDigits(std::string_view s, std::size_t pos, std::size_t count) {
  if (pos + count > s.size()) return false;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Callers check the span with isDigits first; this does no validation itself. "0230" from pos 0
// with count 4 gives 230.
int number(std::string_view s, std::size_t pos, std::size_t count) {
  int n = 0;
  for (std::size_t i = pos; i < pos + count; ++i) n = n * 10 + (s[i] - '0');
  return n;
}

// month must already be in 1..12, because it indexes the table. Under the Gregorian leap rule, a
// year divisible by 100 is a leap year only when it is also divisible by 400, so year 1900 gets 28
// days in February and year 2000 gets 29.
int daysIn(int month, int year) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (month == 2 && leap) return 29;
  return kDays[static_cast<std::size_t>(month - 1)];
}

// YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM), with every field in its range.
bool isRFC3339(std::string_view s) {
  // The first 19 bytes must follow the fixed date-time layout, and 20 is the shortest form: those
  // 19 plus "Z". The size check also keeps every index used below in range.
  if (s.size() < 20 || !isDigits(s, 0, 4) || s[4] != '-' || !isDigits(s, 5, 2) || s[7] != '-' ||
      !isDigits(s, 8, 2) || s[10] != 'T' || !isDigits(s, 11, 2) || s[13] != ':' ||
      !isDigits(s, 14, 2) || s[16] != ':' || !isDigits(s, 17, 2)) {
    return false;
  }
  const int year = number(s, 0, 4);
  const int month = number(s, 5, 2);
  const int day = number(s, 8, 2);
  // The month range is checked first, so daysIn never sees a month outside 1..12.
  if (month < 1 || month > 12 || day < 1 || day > daysIn(month, year)) return false;
  // Hours run from 00 to 23, and minutes and seconds from 00 to 59, so a second of 60 is rejected.
  if (number(s, 11, 2) > 23 || number(s, 14, 2) > 59 || number(s, 17, 2) > 59) return false;
  std::size_t pos = 19;
  // An optional fraction needs at least one digit and may have any number of them; a dot followed
  // directly by the zone fails.
  if (s[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  // What follows must be exactly the zone: an uppercase "Z", or a six-byte offset such as "+05:30"
  // with hours below 24 and minutes below 60.
  const std::string_view zone = s.substr(pos);
  if (zone == "Z") return true;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && isDigits(zone, 1, 2) &&
         zone[3] == ':' && isDigits(zone, 4, 2) && number(zone, 1, 2) < 24 &&
         number(zone, 4, 2) < 60;
}

// The zero time as it is written for a timestamp that was never set.
constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

}  // namespace

// Reads to the end of input or to the first error, buffering everything, then takes only the first
// JSON value. Trailing bytes are ignored, unlike ParseJSON(std::string_view), which requires the
// whole text to be one value.
Result<nlohmann::json> ParseJSON(Reader& in) {
  std::string text;
  std::optional<Error> readError;
  std::array<char, 65536> chunk{};
  for (;;) {
    auto n = in.Read(chunk.data(), chunk.size());
    // A read error ends the input like a zero count, but it is kept for parseText, which returns
    // it only when no first value can be parsed.
    if (!n) {
      readError = n.error();
      break;
    }
    if (*n == 0) break;
    text.append(chunk.data(), *n);
  }
  return ParseFirstJSON(text, readError);
}

// Strict: whitespace may surround the value, and anything else after it is an error.
Result<nlohmann::json> ParseJSON(std::string_view text) {
  return parseText(text, true, std::nullopt);
}

// Lenient about what follows the first value. readError is returned in place of the parse error
// when parsing fails.
Result<nlohmann::json> ParseFirstJSON(std::string_view text,
                                      const std::optional<Error>& readError) {
  return parseText(text, false, readError);
}

// Matches a JSON object key to a field key, ignoring ASCII case. Each byte of fieldKey must be
// matched by exactly one decoded rune of key, and key must end when fieldKey does. "ID" and "Id"
// match "id", and a key starting with the Kelvin sign matches "key". Invalid UTF-8 in key fails
// outright.
bool KeyMatchesFold(std::string_view key, std::string_view fieldKey) {
  std::size_t pos = 0;
  for (const char want : fieldKey) {
    // key ran out before fieldKey did.
    if (pos >= key.size()) return false;
    const DecodedRune rune = DecodeRune(key, pos);
    if (!rune.valid) return false;
    if (foldToLowerASCII(rune.rune) != foldToLowerASCII(static_cast<unsigned char>(want)))
      return false;
    pos += rune.size;
  }
  // Rejects a key with runes left over, so "idx" does not match "id".
  return pos == key.size();
}

void WriteJSON(std::string& out, std::string_view text) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  // Reserves at least the two quotes and one byte per input byte; escapes grow the string further.
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xFu];
          break;
        default:
          if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xFu];
          } else {
            out += c;
          }
      }
      ++pos;
      continue;
    }
    // Valid multibyte runes other than the two line separators are copied through unchanged.
    const DecodedRune rune = DecodeRune(text, pos);
    if (!rune.valid) {
      out += "\\ufffd";
    } else if (rune.rune == U'\u2028') {
      out += "\\u2028";
    } else if (rune.rune == U'\u2029') {
      out += "\\u2029";
    } else {
      out.append(text.substr(pos, rune.size));
    }
    pos += rune.size;
  }
  out += '"';
}

void WriteJSON(std::string& out, bool value) { out += value ? "true" : "false"; }

void WriteJSON(std::string& out, const UUID& id) { WriteJSON(out, id.String()); }

// An unset timestamp (empty Text) is written as kZeroTime, and ReadJSON turns exactly that text
// back into an empty Text, so the zero time round-trips.
void WriteJSON(std::string& out, const Timestamp& time) {
  WriteJSON(out, time.Text.empty() ? kZeroTime : std::string_view(time.Text));
}

// The scalar ReadJSON overloads reset out first, so a null leaves the default and a type error
// never leaves an earlier value behind.
Status ReadJSON(const nlohmann::json& value, std::string& out, const JSONPath& path) {
  out.clear();
  if (value.is_null()) return {};
  if (!value.is_string()) return typeError(value, "string", path);
  out = value.get_ref<const std::string&>();
  return {};
}

// Works like the const overload but moves the string out of value, leaving that string moved-from.
Status ReadJSON(nlohmann::json&& value, std::string& out, const JSONPath& path) {
  out.clear();
  if (value.is_null()) return {};
  if (!value.is_string()) return typeError(value, "string", path);
  out = std::move(value.get_ref<std::string&>());
  return {};
}

// null reads as false.
Status ReadJSON(const nlohmann::json& value, bool& out, const JSONPath& path) {
  out = false;
  if (value.is_null()) return {};
  if (!value.is_boolean()) return typeError(value, "boolean", path);
  out = value.get<bool>();
  return {};
}

// null reads as the default UUID. A string that UUID::Parse rejects keeps that error, wrapped with
// the path context.
Status ReadJSON(const nlohmann::json& value, UUID& out, const JSONPath& path) {
  out = UUID();
  if (value.is_null()) return {};
  if (!value.is_string()) return typeError(value, "UUID string", path);
  auto id = UUID::Parse(value.get_ref<const std::string&>());
  if (!id) return id.error().Wrap(path.Context());
  out = *id;
  return {};
}

// Checks the text with isRFC3339 and keeps the text itself, not a parsed value, so offsets and
// fractions are stored as written.
Status ReadJSON(const nlohmann::json& value, Timestamp& out, const JSONPath& path) {
  out = Timestamp();
  if (value.is_null()) return {};
  if (!value.is_string()) return typeError(value, "timestamp string", path);
  const auto& text = value.get_ref<const std::string&>();
  if (!isRFC3339(text)) return path.Fail(fmt::format("invalid RFC 3339 timestamp {}", Quote(text)));
  // Only the exact zero-time text maps back to unset; the same instant written with "+00:00" or a
  // fraction is kept as text.
  if (text != kZeroTime) out.Text = text;
  return {};
}

namespace {

// The field tables: key, member and omission rule of every record, in the order written.

constexpr auto kTenantFields = std::make_tuple(  //
    Field("id", &Tenant::ID),                    //
    Field("technical_name", &Tenant::TechnicalName), Field("readable_name", &Tenant::ReadableName),
    Field("created_at", &Tenant::CreatedAt), Field("updated_at", &Tenant::UpdatedAt));

constexpr auto kUserFields = std::make_tuple(  //
    Field("id", &User::ID), Field("email", &User::Email), Field("display_name", &User::DisplayName),
    Field("system_admin", &User::SystemAdmin),
    Field("last_active_tenant_id", &User::LastActiveTenantID),
    Field("created_at", &User::CreatedAt), Field("updated_at", &User::UpdatedAt));

constexpr auto kInstructionFields = std::make_tuple(  //
    Field("id", &Instruction::ID), Field("tenant_id", &Instruction::TenantID),
    Field("technical_name", &Instruction::TechnicalName),
    Field("readable_name", &Instruction::ReadableName), Field("content", &Instruction::Content),
    Field("tags", &Instruction::Tags), Field("version", &Instruction::Version),
    Field("created_at", &Instruction::CreatedAt), Field("updated_at", &Instruction::UpdatedAt));

// Only instruction_id and version_constraint are plain Field entries; both names and the version
// use FieldOmitEmpty.
constexpr auto kProfileInstructionRefFields = std::make_tuple(
    Field("instruction_id", &ProfileInstructionRef::InstructionID),
    FieldOmitEmpty("instruction_technical_name", &ProfileInstructionRef::InstructionTechnicalName),
    FieldOmitEmpty("instruction_readable_name", &ProfileInstructionRef::InstructionReadableName),
    Field("version_constraint", &ProfileInstructionRef::VersionConstraint),
    FieldOmitEmpty("version", &ProfileInstructionRef::Version));

constexpr auto kInstructionProfileFields = std::make_tuple(
    Field("id", &InstructionProfile::ID), Field("tenant_id", &InstructionProfile::TenantID),
    Field("technical_name", &InstructionProfile::TechnicalName),
    Field("readable_name", &InstructionProfile::ReadableName),
    Field("description", &InstructionProfile::Description),
    Field("instruction_refs", &InstructionProfile::InstructionRefs),
    Field("instructions", &InstructionProfile::Instructions),
    Field("version", &InstructionProfile::Version),
    Field("created_at", &InstructionProfile::CreatedAt),
    Field("updated_at", &InstructionProfile::UpdatedAt));

constexpr auto kPromptFileFields = std::make_tuple(  //
    Field("name", &PromptFile::Name), Field("content", &PromptFile::Content));

constexpr auto kPromptVariableFields = std::make_tuple(
    Field("name", &PromptVariable::Name), Field("title", &PromptVariable::Title),
    Field("description", &PromptVariable::Description), Field("type", &PromptVariable::Type),
    Field("default_value", &PromptVariable::DefaultValue));

constexpr auto kPromptFields = std::make_tuple(  //
    Field("id", &Prompt::ID), Field("tenant_id", &Prompt::TenantID),
    Field("technical_name", &Prompt::TechnicalName), Field("readable_name", &Prompt::ReadableName),
    Field("content", &Prompt::Content), Field("files", &Prompt::Files),
    Field("templating_enabled", &Prompt::TemplatingEnabled), Field("variables", &Prompt::Variables),
    Field("version", &Prompt::Version), Field("created_at", &Prompt::CreatedAt),
    Field("updated_at", &Prompt::UpdatedAt));

constexpr auto kInstructionPullRequestDataFields =
    std::make_tuple(Field("content", &InstructionPullRequestData::Content),
                    Field("tags", &InstructionPullRequestData::Tags));

constexpr auto kProfilePullRequestDataFields =
    std::make_tuple(Field("description", &ProfilePullRequestData::Description),
                    Field("instruction_refs", &ProfilePullRequestData::InstructionRefs));

constexpr auto kPromptPullRequestDataFields =
    std::make_tuple(Field("content", &PromptPullRequestData::Content),
                    Field("files", &PromptPullRequestData::Files),
                    Field("templating_enabled", &PromptPullRequestData::TemplatingEnabled),
                    Field("variables", &PromptPullRequestData::Variables));

// resource_id and the three payload keys (instruction, prompt and profile) are FieldOmitEmpty
// entries; every other key is a plain Field.
constexpr auto kCreatePullRequestInputFields =
    std::make_tuple(Field("resource_type", &CreatePullRequestInput::ResourceType),
                    Field("change_type", &CreatePullRequestInput::ChangeType),
                    FieldOmitEmpty("resource_id", &CreatePullRequestInput::ResourceID),
                    Field("technical_name", &CreatePullRequestInput::TechnicalName),
                    Field("readable_name", &CreatePullRequestInput::ReadableName),
                    Field("proposed_version", &CreatePullRequestInput::ProposedVersion),
                    Field("commit_message", &CreatePullRequestInput::CommitMessage),
                    FieldOmitEmpty("instruction", &CreatePullRequestInput::Instruction),
                    FieldOmitEmpty("prompt", &CreatePullRequestInput::Prompt),
                    FieldOmitEmpty("profile", &CreatePullRequestInput::Profile));

constexpr auto kPullRequestCommentFields =
    std::make_tuple(Field("id", &PullRequestComment::ID),
                    Field("pull_request_id", &PullRequestComment::PullRequestID),
                    FieldOmitEmpty("decision", &PullRequestComment::Decision),
                    Field("body", &PullRequestComment::Body),
                    FieldOmitEmpty("created_by_user_id", &PullRequestComment::CreatedByUserID),
                    FieldOmitEmpty("created_by_user", &PullRequestComment::CreatedByUser),
                    Field("created_at", &PullRequestComment::CreatedAt));

constexpr auto kPromptFileConflictFields = std::make_tuple(
    Field("path", &PromptFileConflict::Path), Field("operation", &PromptFileConflict::Operation),
    FieldOmitEmpty("base_content", &PromptFileConflict::BaseContent),
    FieldOmitEmpty("current_content", &PromptFileConflict::CurrentContent),
    FieldOmitEmpty("proposed_content", &PromptFileConflict::ProposedContent));

// Every key except new_base_version is a FieldOmitEmpty entry.
constexpr auto kPullRequestConflictDataFields = std::make_tuple(
    FieldOmitEmpty("base_content", &PullRequestConflictData::BaseContent),
    FieldOmitEmpty("current_content", &PullRequestConflictData::CurrentContent),
    FieldOmitEmpty("proposed_content", &PullRequestConflictData::ProposedContent),
    FieldOmitEmpty("prompt_files", &PullRequestConflictData::PromptFiles),
    FieldOmitEmpty("base_tags", &PullRequestConflictData::BaseTags),
    FieldOmitEmpty("current_tags", &PullRequestConflictData::CurrentTags),
    FieldOmitEmpty("proposed_tags", &PullRequestConflictData::ProposedTags),
    FieldOmitEmpty("base_description", &PullRequestConflictData::BaseDescription),
    FieldOmitEmpty("current_description", &PullRequestConflictData::CurrentDescription),
    FieldOmitEmpty("proposed_description", &PullRequestConflictData::ProposedDescription),
    FieldOmitEmpty("base_refs", &PullRequestConflictData::BaseRefs),
    FieldOmitEmpty("current_refs", &PullRequestConflictData::CurrentRefs),
    FieldOmitEmpty("proposed_refs", &PullRequestConflictData::ProposedRefs),
    Field("new_base_version", &PullRequestConflictData::NewBaseVersion));

// The base version, the user records, the reviewer, the three payloads, the conflict data and the
// review and merge times use FieldOmitEmpty, while comments and the other keys are plain Fields.
constexpr auto kPullRequestFields = std::make_tuple(
    Field("id", &PullRequest::ID), Field("tenant_id", &PullRequest::TenantID),
    Field("resource_type", &PullRequest::ResourceType),
    Field("change_type", &PullRequest::ChangeType),
    FieldOmitEmpty("resource_id", &PullRequest::ResourceID),
    Field("technical_name", &PullRequest::TechnicalName),
    Field("readable_name", &PullRequest::ReadableName),
    FieldOmitEmpty("base_version", &PullRequest::BaseVersion),
    Field("proposed_version", &PullRequest::ProposedVersion),
    Field("commit_message", &PullRequest::CommitMessage), Field("status", &PullRequest::Status),
    Field("review_comment", &PullRequest::ReviewComment),
    Field("created_by_user_id", &PullRequest::CreatedByUserID),
    FieldOmitEmpty("created_by_user", &PullRequest::CreatedByUser),
    FieldOmitEmpty("reviewed_by_user_id", &PullRequest::ReviewedByUserID),
    FieldOmitEmpty("reviewed_by_user", &PullRequest::ReviewedByUser),
    FieldOmitEmpty("instruction", &PullRequest::Instruction),
    FieldOmitEmpty("prompt", &PullRequest::Prompt),
    FieldOmitEmpty("profile", &PullRequest::Profile), Field("comments", &PullRequest::Comments),
    FieldOmitEmpty("conflict_data", &PullRequest::ConflictData),
    Field("created_at", &PullRequest::CreatedAt), Field("updated_at", &PullRequest::UpdatedAt),
    FieldOmitEmpty("reviewed_at", &PullRequest::ReviewedAt),
    FieldOmitEmpty("merged_at", &PullRequest::MergedAt));

}  // namespace

void WriteJSON(std::string& out, const Tenant& record) { WriteRecord(out, record, kTenantFields); }
Status ReadJSON(const nlohmann::json& value, Tenant& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kTenantFields);
}

void WriteJSON(std::string& out, const User& record) { WriteRecord(out, record, kUserFields); }
Status ReadJSON(const nlohmann::json& value, User& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kUserFields);
}

void WriteJSON(std::string& out, const Instruction& record) {
  WriteRecord(out, record, kInstructionFields);
}
Status ReadJSON(const nlohmann::json& value, Instruction& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kInstructionFields);
}
// The rvalue overloads, which exist only for some records, pass value on to ReadRecord as an
// rvalue; a caller holding a temporary json gets them through overload resolution.
Status ReadJSON(nlohmann::json&& value, Instruction& out, const JSONPath& path) {
  return ReadRecord(std::move(value), out, path, kInstructionFields);
}

void WriteJSON(std::string& out, const ProfileInstructionRef& record) {
  WriteRecord(out, record, kProfileInstructionRefFields);
}
Status ReadJSON(const nlohmann::json& value, ProfileInstructionRef& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kProfileInstructionRefFields);
}

void WriteJSON(std::string& out, const InstructionProfile& record) {
  WriteRecord(out, record, kInstructionProfileFields);
}
Status ReadJSON(const nlohmann::json& value, InstructionProfile& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kInstructionProfileFields);
}
Status ReadJSON(nlohmann::json&& value, InstructionProfile& out, const JSONPath& path) {
  return ReadRecord(std::move(value), out, path, kInstructionProfileFields);
}

void WriteJSON(std::string& out, const PromptFile& record) {
  WriteRecord(out, record, kPromptFileFields);
}
Status ReadJSON(const nlohmann::json& value, PromptFile& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kPromptFileFields);
}
Status ReadJSON(nlohmann::json&& value, PromptFile& out, const JSONPath& path) {
  return ReadRecord(std::move(value), out, path, kPromptFileFields);
}

void WriteJSON(std::string& out, const PromptVariable& record) {
  WriteRecord(out, record, kPromptVariableFields);
}
Status ReadJSON(const nlohmann::json& value, PromptVariable& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kPromptVariableFields);
}

void WriteJSON(std::string& out, const Prompt& record) { WriteRecord(out, record, kPromptFields); }
Status ReadJSON(const nlohmann::json& value, Prompt& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kPromptFields);
}
Status ReadJSON(nlohmann::json&& value, Prompt& out, const JSONPath& path) {
  return ReadRecord(std::move(value), out, path, kPromptFields);
}

void WriteJSON(std::string& out, const InstructionPullRequestData& record) {
  WriteRecord(out, record, kInstructionPullRequestDataFields);
}
Status ReadJSON(const nlohmann::json& value, InstructionPullRequestData& out,
                const JSONPath& path) {
  return ReadRecord(value, out, path, kInstructionPullRequestDataFields);
}
Status ReadJSON(nlohmann::json&& value, InstructionPullRequestData& out, const JSONPath& path) {
  return ReadRecord(std::move(value), out, path, kInstructionPullRequestDataFields);
}

void WriteJSON(std::string& out, const ProfilePullRequestData& record) {
  WriteRecord(out, record, kProfilePullRequestDataFields);
}
Status ReadJSON(const nlohmann::json& value, ProfilePullRequestData& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kProfilePullRequestDataFields);
}

void WriteJSON(std::string& out, const PromptPullRequestData& record) {
  WriteRecord(out, record, kPromptPullRequestDataFields);
}
Status ReadJSON(const nlohmann::json& value, PromptPullRequestData& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kPromptPullRequestDataFields);
}
Status ReadJSON(nlohmann::json&& value, PromptPullRequestData& out, const JSONPath& path) {
  return ReadRecord(std::move(value), out, path, kPromptPullRequestDataFields);
}

void WriteJSON(std::string& out, const CreatePullRequestInput& record) {
  WriteRecord(out, record, kCreatePullRequestInputFields);
}
Status ReadJSON(const nlohmann::json& value, CreatePullRequestInput& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kCreatePullRequestInputFields);
}

void WriteJSON(std::string& out, const PullRequestComment& record) {
  WriteRecord(out, record, kPullRequestCommentFields);
}
Status ReadJSON(const nlohmann::json& value, PullRequestComment& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kPullRequestCommentFields);
}

void WriteJSON(std::string& out, const PromptFileConflict& record) {
  WriteRecord(out, record, kPromptFileConflictFields);
}
Status ReadJSON(const nlohmann::json& value, PromptFileConflict& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kPromptFileConflictFields);
}
Status ReadJSON(nlohmann::json&& value, PromptFileConflict& out, const JSONPath& path) {
  return ReadRecord(std::move(value), out, path, kPromptFileConflictFields);
}

void WriteJSON(std::string& out, const PullRequestConflictData& record) {
  WriteRecord(out, record, kPullRequestConflictDataFields);
}
Status ReadJSON(const nlohmann::json& value, PullRequestConflictData& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kPullRequestConflictDataFields);
}
Status ReadJSON(nlohmann::json&& value, PullRequestConflictData& out, const JSONPath& path) {
  return ReadRecord(std::move(value), out, path, kPullRequestConflictDataFields);
}

void WriteJSON(std::string& out, const PullRequest& record) {
  WriteRecord(out, record, kPullRequestFields);
}
Status ReadJSON(const nlohmann::json& value, PullRequest& out, const JSONPath& path) {
  return ReadRecord(value, out, path, kPullRequestFields);
}
Status ReadJSON(nlohmann::json&& value, PullRequest& out, const JSONPath& path) {
  return ReadRecord(std::move(value), out, path, kPullRequestFields);
}

}  // namespace qen::model
