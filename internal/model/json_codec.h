#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/base/io.h"
#include "internal/base/result.h"
#include "internal/model/records.h"

// The JSON wire form of the service records.
//
// Writing is compact, in field order, with "<", ">", "&", U+2028 and U+2029 escaped and bytes
// that are not UTF-8 written as \ufffd. Reading ignores unknown keys, leaves missing and null
// fields empty, matches a key to its field exactly and failing that without regard to letter
// case, and fails the whole value on a wrong JSON type, a bad UUID or a timestamp that is not
// RFC 3339.
namespace qen::model {

// Where a value sits in the document being read ("items[2].id"), for error messages. Each
// path lives on the stack of the reader that descends into the value.
class JSONPath {
 public:
  JSONPath() = default;
  JSONPath(const JSONPath& parent, std::string_view key) : parent_(&parent), key_(key) {}
  JSONPath(const JSONPath& parent, std::size_t index)
      : parent_(&parent), index_(index), isIndex_(true) {}
  JSONPath(const JSONPath&) = delete;
  JSONPath& operator=(const JSONPath&) = delete;
  ~JSONPath() = default;

  [[nodiscard]] std::string String() const;
  // "json: PATH", or "json" at the root: the context of an error found at this place.
  [[nodiscard]] std::string Context() const;
  // "json: PATH: message".
  [[nodiscard]] Error Fail(std::string_view message) const;

 private:
  const JSONPath* parent_ = nullptr;
  std::string_view key_;
  std::size_t index_ = 0;
  bool isIndex_ = false;
};

// Parses the first JSON value of the stream; what follows it is read but ignored. Bytes that
// are not UTF-8 read as U+FFFD. A failure of the stream before a whole value was read is
// returned unchanged.
Result<nlohmann::json> ParseJSON(Reader& in);
// Parses a text that must hold exactly one JSON value.
Result<nlohmann::json> ParseJSON(std::string_view text);
// What ParseJSON(Reader&) does once it has read the stream: `text` is everything read and
// `readError` the failure that ended the stream, if it failed.
Result<nlohmann::json> ParseFirstJSON(std::string_view text, const std::optional<Error>& readError);

// Whether a key names a field: equal without regard to letter case, Unicode folding included.
bool KeyMatchesFold(std::string_view key, std::string_view fieldKey);

// Values. Every record of records.h has a WriteJSON and a ReadJSON overload below.
void WriteJSON(std::string& out, std::string_view text);
inline void WriteJSON(std::string& out, const std::string& text) {
  WriteJSON(out, std::string_view(text));
}
inline void WriteJSON(std::string& out, const char* text) {
  WriteJSON(out, std::string_view(text));
}
void WriteJSON(std::string& out, bool value);
void WriteJSON(std::string& out, const UUID& id);
void WriteJSON(std::string& out, const Timestamp& time);
template <class T>
void WriteJSON(std::string& out, const std::optional<T>& value);
template <class T>
void WriteJSON(std::string& out, const std::vector<T>& values);

Status ReadJSON(const nlohmann::json& value, std::string& out, const JSONPath& path);
Status ReadJSON(const nlohmann::json& value, bool& out, const JSONPath& path);
Status ReadJSON(const nlohmann::json& value, UUID& out, const JSONPath& path);
Status ReadJSON(const nlohmann::json& value, Timestamp& out, const JSONPath& path);
template <class T>
Status ReadJSON(const nlohmann::json& value, std::optional<T>& out, const JSONPath& path);
template <class T>
Status ReadJSON(const nlohmann::json& value, std::vector<T>& out, const JSONPath& path);

// Reading from a value that is no longer needed moves its texts into the record instead of
// copying them. The records that carry large texts have such an overload; the others are read
// as from a const value.
Status ReadJSON(nlohmann::json&& value, std::string& out, const JSONPath& path);
template <class T>
Status ReadJSON(nlohmann::json&& value, std::optional<T>& out, const JSONPath& path);
template <class T>
Status ReadJSON(nlohmann::json&& value, std::vector<T>& out, const JSONPath& path);

void WriteJSON(std::string& out, const Tenant& record);
Status ReadJSON(const nlohmann::json& value, Tenant& out, const JSONPath& path);
void WriteJSON(std::string& out, const User& record);
Status ReadJSON(const nlohmann::json& value, User& out, const JSONPath& path);
void WriteJSON(std::string& out, const Instruction& record);
Status ReadJSON(const nlohmann::json& value, Instruction& out, const JSONPath& path);
Status ReadJSON(nlohmann::json&& value, Instruction& out, const JSONPath& path);
void WriteJSON(std::string& out, const ProfileInstructionRef& record);
Status ReadJSON(const nlohmann::json& value, ProfileInstructionRef& out, const JSONPath& path);
void WriteJSON(std::string& out, const InstructionProfile& record);
Status ReadJSON(const nlohmann::json& value, InstructionProfile& out, const JSONPath& path);
Status ReadJSON(nlohmann::json&& value, InstructionProfile& out, const JSONPath& path);
void WriteJSON(std::string& out, const PromptFile& record);
Status ReadJSON(const nlohmann::json& value, PromptFile& out, const JSONPath& path);
Status ReadJSON(nlohmann::json&& value, PromptFile& out, const JSONPath& path);
void WriteJSON(std::string& out, const PromptVariable& record);
Status ReadJSON(const nlohmann::json& value, PromptVariable& out, const JSONPath& path);
void WriteJSON(std::string& out, const Prompt& record);
Status ReadJSON(const nlohmann::json& value, Prompt& out, const JSONPath& path);
Status ReadJSON(nlohmann::json&& value, Prompt& out, const JSONPath& path);
void WriteJSON(std::string& out, const InstructionPullRequestData& record);
Status ReadJSON(const nlohmann::json& value, InstructionPullRequestData& out, const JSONPath& path);
Status ReadJSON(nlohmann::json&& value, InstructionPullRequestData& out, const JSONPath& path);
void WriteJSON(std::string& out, const ProfilePullRequestData& record);
Status ReadJSON(const nlohmann::json& value, ProfilePullRequestData& out, const JSONPath& path);
void WriteJSON(std::string& out, const PromptPullRequestData& record);
Status ReadJSON(const nlohmann::json& value, PromptPullRequestData& out, const JSONPath& path);
Status ReadJSON(nlohmann::json&& value, PromptPullRequestData& out, const JSONPath& path);
void WriteJSON(std::string& out, const CreatePullRequestInput& record);
Status ReadJSON(const nlohmann::json& value, CreatePullRequestInput& out, const JSONPath& path);
void WriteJSON(std::string& out, const PullRequestComment& record);
Status ReadJSON(const nlohmann::json& value, PullRequestComment& out, const JSONPath& path);
void WriteJSON(std::string& out, const PromptFileConflict& record);
Status ReadJSON(const nlohmann::json& value, PromptFileConflict& out, const JSONPath& path);
Status ReadJSON(nlohmann::json&& value, PromptFileConflict& out, const JSONPath& path);
void WriteJSON(std::string& out, const PullRequestConflictData& record);
Status ReadJSON(const nlohmann::json& value, PullRequestConflictData& out, const JSONPath& path);
Status ReadJSON(nlohmann::json&& value, PullRequestConflictData& out, const JSONPath& path);
void WriteJSON(std::string& out, const PullRequest& record);
Status ReadJSON(const nlohmann::json& value, PullRequest& out, const JSONPath& path);
Status ReadJSON(nlohmann::json&& value, PullRequest& out, const JSONPath& path);

// The compact JSON text of a value.
template <class T>
std::string EncodeJSON(const T& value) {
  std::string out;
  WriteJSON(out, value);
  return out;
}

// Decodes a parsed value into a fresh T.
template <class T>
Result<T> DecodeJSON(const nlohmann::json& value) {
  T out{};
  if (auto s = ReadJSON(value, out, JSONPath()); !s) return s.error();
  return out;
}

// Decodes a parsed value that is no longer needed, moving its texts into the fresh T.
template <class T>
Result<T> DecodeJSON(nlohmann::json&& value) {
  T out{};
  if (auto s = ReadJSON(std::move(value), out, JSONPath()); !s) return s.error();
  return out;
}

// Parses the first JSON value of the stream and decodes it into a fresh T.
template <class T>
Result<T> DecodeJSON(Reader& in) {
  auto value = ParseJSON(in);
  if (!value) return value.error();
  return DecodeJSON<T>(std::move(*value));
}

// A field of a record: its key, the member it is stored in, and whether it is left out of the
// written object when empty (empty text, false, absent, or a list without elements).
template <class Record, class Member>
struct JSONField {
  std::string_view Key;
  Member Record::*Ptr;
  bool OmitEmpty = false;
};

template <class Record, class Member>
constexpr JSONField<Record, Member> Field(std::string_view key, Member Record::*member) {
  return {key, member, false};
}
template <class Record, class Member>
constexpr JSONField<Record, Member> FieldOmitEmpty(std::string_view key, Member Record::*member) {
  return {key, member, true};
}

namespace detail {

// Records, UUIDs and timestamps are never empty.
template <class T>
bool isEmptyValue(const T& /*unused*/) {
  return false;
}
inline bool isEmptyValue(const std::string& v) { return v.empty(); }
inline bool isEmptyValue(bool v) { return !v; }
template <class T>
bool isEmptyValue(const std::optional<T>& v) {
  return !v.has_value();
}
template <class T>
bool isEmptyValue(const std::vector<T>& v) {
  return v.empty();
}

// Calls fn with the field at `index` of the tuple.
template <class Fields, class Fn, std::size_t... I>
void visitField(const Fields& fields, std::size_t index, Fn&& fn,
                std::index_sequence<I...> /*unused*/) {
  ((I == index ? fn(std::get<I>(fields)) : void()), ...);
}

}  // namespace detail

// Writes the record as an object with its fields in table order.
template <class Record, class... Members>
void WriteRecord(std::string& out, const Record& record,
                 const std::tuple<JSONField<Record, Members>...>& fields) {
  out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              const auto& value = record.*(field.Ptr);
              if (field.OmitEmpty && detail::isEmptyValue(value)) return;
              if (!first) out += ',';
              first = false;
              WriteJSON(out, field.Key);
              out += ':';
              WriteJSON(out, value);
            }(),
            ...);
      },
      fields);
  out += '}';
}

namespace detail {

// ReadRecord from a const value (`Json` is const) or from one whose members may be moved from.
template <class Json, class Record, class... Members>
Status readRecord(Json& value, Record& out, const JSONPath& path,
                  const std::tuple<JSONField<Record, Members>...>& fields) {
  out = Record{};
  if (value.is_null()) return {};
  if (!value.is_object())
    return path.Fail(std::string("expected object, got ") + value.type_name());
  constexpr std::size_t kCount = sizeof...(Members);
  const std::array<std::string_view, kCount> keys = std::apply(
      [](const auto&... field) { return std::array<std::string_view, kCount>{field.Key...}; },
      fields);

  Status status;
  // Every member is read at most once, so moving from it is safe.
  const auto readField = [&](std::size_t index, Json& member) {
    visitField(
        fields, index,
        [&](const auto& field) {
          const JSONPath fieldPath(path, field.Key);
          if constexpr (std::is_const_v<Json>) {
            status = ReadJSON(member, out.*(field.Ptr), fieldPath);
          } else {
            status = ReadJSON(std::move(member), out.*(field.Ptr), fieldPath);
          }
        },
        std::index_sequence_for<Members...>{});
  };

  std::array<bool, kCount> exact{};
  std::vector<std::pair<std::string_view, Json*>> inexact;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    std::size_t index = 0;
    while (index < kCount && keys[index] != key) ++index;
    if (index == kCount) {
      inexact.emplace_back(key, &*it);
      continue;
    }
    exact[index] = true;
    readField(index, *it);
    if (!status) return status;
  }
  for (const auto& [key, member] : inexact) {
    for (std::size_t index = 0; index < kCount; ++index) {
      if (exact[index] || !KeyMatchesFold(key, keys[index])) continue;
      readField(index, *member);
      if (!status) return status;
      break;
    }
  }
  return {};
}

}  // namespace detail

// Reads an object into the record. A key that equals a field's key exactly wins over keys that
// match that field only without regard to case; among several of those the last in byte order
// wins.
template <class Record, class... Members>
Status ReadRecord(const nlohmann::json& value, Record& out, const JSONPath& path,
                  const std::tuple<JSONField<Record, Members>...>& fields) {
  return detail::readRecord(value, out, path, fields);
}

// The same from a value that is no longer needed: its texts are moved into the record.
template <class Record, class... Members>
Status ReadRecord(nlohmann::json&& value, Record& out, const JSONPath& path,
                  const std::tuple<JSONField<Record, Members>...>& fields) {
  return detail::readRecord(value, out, path, fields);
}

template <class T>
void WriteJSON(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "null";
    return;
  }
  WriteJSON(out, *value);
}

template <class T>
void WriteJSON(std::string& out, const std::vector<T>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    WriteJSON(out, values[i]);
  }
  out += ']';
}

template <class T>
Status ReadJSON(const nlohmann::json& value, std::optional<T>& out, const JSONPath& path) {
  out.reset();
  if (value.is_null()) return {};
  T item{};
  if (auto s = ReadJSON(value, item, path); !s) return s;
  out = std::move(item);
  return {};
}

template <class T>
Status ReadJSON(const nlohmann::json& value, std::vector<T>& out, const JSONPath& path) {
  out.clear();
  if (value.is_null()) return {};
  if (!value.is_array()) return path.Fail(std::string("expected array, got ") + value.type_name());
  out.resize(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const JSONPath itemPath(path, i);
    if (auto s = ReadJSON(value[i], out[i], itemPath); !s) return s;
  }
  return {};
}

template <class T>
Status ReadJSON(nlohmann::json&& value, std::optional<T>& out, const JSONPath& path) {
  out.reset();
  if (value.is_null()) return {};
  T item{};
  if (auto s = ReadJSON(std::move(value), item, path); !s) return s;
  out = std::move(item);
  return {};
}

template <class T>
Status ReadJSON(nlohmann::json&& value, std::vector<T>& out, const JSONPath& path) {
  out.clear();
  if (value.is_null()) return {};
  if (!value.is_array()) return path.Fail(std::string("expected array, got ") + value.type_name());
  out.resize(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const JSONPath itemPath(path, i);
    if (auto s = ReadJSON(std::move(value[i]), out[i], itemPath); !s) return s;
  }
  return {};
}

}  // namespace qen::model
