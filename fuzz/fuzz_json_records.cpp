// The JSON record decoder: any bytes decode into every record type (and a list of it) or fail
// as a value, never by a crash, an escaping exception or undefined behaviour; and a decoded
// record is written and read back to the same record. The fast reader of replies either leaves
// a text to nlohmann's parser or reads exactly the value that parser reads, in both the
// first-value and the whole-text form.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/io.h"
#include "internal/model/json_codec.h"
#include "internal/model/json_fast_reader.h"
#include "internal/model/records.h"

namespace {

namespace model = qen::model;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz_json_records: %s\n--- text ---\n%.*s\n--- end ---\n", what,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

void compareReaders(std::string_view input, bool wholeText) {
  const auto fast = model::detail::ParseJSONFast(input, wholeText);
  if (!fast) return;
  const auto want = model::detail::ParseJSONGeneral(input, wholeText);
  if (!want) fail("the fast reader reads a text nlohmann refuses", input);
  if (!model::detail::SameJSON(*fast, *want))
    fail("the fast reader reads a different value", input);
}

std::string dumped(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class T>
void decode(const nlohmann::json& value) {
  auto record = model::DecodeJSON<T>(value);
  // Reading from a value given up moves its texts out; it must read the same.
  auto moved = model::DecodeJSON<T>(nlohmann::json(value));
  if (record.ok() != moved.ok())
    fail("reading a given-up value succeeds differently", dumped(value));
  if (!record) {
    if (record.error().Text() != moved.error().Text())
      fail("reading a given-up value fails differently", dumped(value));
    return;
  }
  if (!(*moved == *record)) fail("reading a given-up value reads differently", dumped(value));
  const std::string written = model::EncodeJSON(*record);
  auto reparsed = model::ParseJSON(written);
  if (!reparsed) fail("a written record is not JSON", written);
  auto again = model::DecodeJSON<T>(*reparsed);
  if (!again) fail("a written record does not decode", written);
  if (!(*again == *record)) fail("a written record decodes differently", written);
}

template <class... T>
void decodeAll(const nlohmann::json& value) {
  (decode<T>(value), ...);
  (decode<std::vector<T>>(value), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  compareReaders(input, false);
  compareReaders(input, true);
  // The stream reader the client uses stops after the first value; it must agree with the
  // whole-text reader whenever the text holds exactly one value.
  qen::StringReader stream{std::string(input)};
  auto fromStream = model::ParseJSON(stream);
  auto value = model::ParseJSON(input);
  if (value && (!fromStream || *fromStream != *value)) {
    fail("the stream reader and the text reader disagree", input);
  }
  if (!fromStream) return 0;
  decodeAll<model::Tenant, model::User, model::Instruction, model::ProfileInstructionRef,
            model::InstructionProfile, model::PromptFile, model::PromptVariable, model::Prompt,
            model::InstructionPullRequestData, model::ProfilePullRequestData,
            model::PromptPullRequestData, model::CreatePullRequestInput, model::PullRequestComment,
            model::PromptFileConflict, model::PullRequestConflictData, model::PullRequest>(
      *fromStream);
  return 0;
}
