#include "internal/agentsfile/manifest_events.h"

#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/text.h"

namespace qen::agentsfile::detail {
namespace {

constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";

enum class Kind : std::uint8_t { Scalar, Sequence, Mapping, End, Alias, Other };

struct Event;
using Events = std::vector<Event>;

struct Event {
  Kind kind = Kind::Other;
  std::size_t line = 0;
  std::size_t column = 0;
  // A scalar's value.
  std::string value;
  // Named as yaml-cpp names it: "?" for an untagged plain scalar, "!" for any other untagged
  // node, else the resolved tag.
  std::string tag;
  // An alias: the events of the node its anchor named where the alias stands.
  std::shared_ptr<const Events> target;
};

bool isStart(const Event& e) { return e.kind == Kind::Sequence || e.kind == Kind::Mapping; }

// yaml-cpp's null: an untagged plain scalar that is empty, "~" or a spelling of null.
bool isNull(const Event& e) {
  return e.kind == Kind::Scalar && e.tag == "?" &&
         (e.value.empty() || e.value == "~" || e.value == "null" || e.value == "Null" ||
          e.value == "NULL");
}

std::string_view kindName(const Event& e) {
  if (isNull(e)) return "null";
  switch (e.kind) {
    case Kind::Mapping:
      return "a mapping";
    case Kind::Sequence:
      return "a sequence";
    case Kind::Scalar:
      return "a scalar";
    default:
      break;
  }
  return "nothing";
}

bool isDecimal(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Error errorAt(const Event& e, std::string_view what) {
  return Error(fmt::format("yaml: line {}, column {}: {}", e.line + 1, e.column + 1, what));
}

std::string_view chars(const yaml_char_t* text) {
  return text == nullptr ? std::string_view()
                         : std::string_view(reinterpret_cast<const char*>(text));
}

// Pulls libyaml's events one at a time and decodes them as the node reader decodes its
// tree: the same budget of node visits, the same checks in the same order, the same marks.
// Anchored nodes are recorded as events and replayed where an alias asks for them; a value
// that is skipped never expands its aliases.
class EventReader {
 public:
  explicit EventReader(std::string_view text) : budget_(2 * text.size() + 64) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~EventReader() { yaml_parser_delete(&parser_); }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;
  EventReader(EventReader&&) = delete;
  EventReader& operator=(EventReader&&) = delete;

  using FieldFn = std::function<qen::Status(std::string_view key, const Event* value)>;
  using ItemFn = std::function<qen::Status(const Event* item)>;

  // The root of the first document, or nullptr when the stream has none (or stopped).
  const Event* Root() {
    const Event* e = rawNext();  // the stream's start
    if (e != nullptr) e = rawNext();
    if (e == nullptr || done_) return nullptr;
    return next();
  }

  // What the node reader would have said: nullopt when libyaml refused the text, else a
  // bad alias found anywhere in the document, else `decoded`.
  std::optional<qen::Status> Finish(qen::Status decoded) {
    while (!done_ && !stopped()) rawNext();
    if (refused_) return std::nullopt;
    if (aliasError_) return *aliasError_;
    return decoded;
  }

  qen::Status Map(const Event* start, const FieldFn& field) {
    const Event* e = resolve(start);
    if (e == nullptr) return halt();
    if (qen::Status s = visit(*e); !s) return s;
    if (isNull(*e)) return {};
    if (e->kind != Kind::Mapping) {
      return errorAt(*e, fmt::format("expected a mapping, found {}", kindName(*e)));
    }
    std::vector<std::pair<std::string, std::size_t>> seen;
    std::unordered_map<std::string, std::size_t> seenMany;
    for (;;) {
      const Event* key = resolve(next());
      if (key == nullptr) return halt();
      if (key->kind == Kind::End) return {};
      if (qen::Status s = visit(*key); !s) return s;
      // Only scalar keys can be ours; a key of another kind is skipped like any unknown key.
      if (key->kind != Kind::Scalar || isNull(*key)) {
        if (qen::Status s = skipRest(*key); !s) return s;
        if (qen::Status s = Skip(next()); !s) return s;
        continue;
      }
      std::string name = key->value;
      const std::size_t line = key->line;
      std::optional<std::size_t> previous;
      // Mappings here hold a handful of keys: a short list beats hashing until it grows.
      if (seenMany.empty()) {
        const auto it = std::find_if(seen.begin(), seen.end(),
                                     [&](const auto& entry) { return entry.first == name; });
        if (it != seen.end()) previous = it->second;
      } else if (const auto it = seenMany.find(name); it != seenMany.end()) {
        previous = it->second;
      }
      if (previous) {
        return errorAt(*key, fmt::format("mapping key {} already defined at line {}", Quote(name),
                                         *previous + 1));
      }
      if (seenMany.empty() && seen.size() < 16) {
        seen.emplace_back(name, line);
      } else {
        if (seenMany.empty()) seenMany.insert(seen.begin(), seen.end());
        seenMany.emplace(name, line);
      }
      if (qen::Status s = field(name, next()); !s) return s;
    }
  }

  qen::Status List(const Event* start, const ItemFn& item) {
    const Event* e = resolve(start);
    if (e == nullptr) return halt();
    if (qen::Status s = visit(*e); !s) return s;
    if (isNull(*e)) return {};
    if (e->kind != Kind::Sequence) {
      return errorAt(*e, fmt::format("expected a sequence, found {}", kindName(*e)));
    }
    for (;;) {
      const Event* first = next();
      if (first == nullptr) return halt();
      if (first->kind == Kind::End) return {};
      if (qen::Status s = item(first); !s) return s;
    }
  }

  qen::Status Text(const Event* start, std::string& out) {
    const Event* e = resolve(start);
    if (e == nullptr) return halt();
    if (qen::Status s = visit(*e); !s) return s;
    if (isNull(*e)) return {};
    if (e->kind != Kind::Scalar) {
      return errorAt(*e, fmt::format("expected a text, found {}", kindName(*e)));
    }
    out = e->value;
    return {};
  }

  qen::Status TextList(const Event* start, std::vector<std::string>& out) {
    return List(start, [&](const Event* item) {
      std::string text;
      if (qen::Status s = Text(item, text); !s) return s;
      out.push_back(std::move(text));
      return qen::Status{};
    });
  }

  qen::Status Bool(const Event* start, bool& out) {
    const Event* e = resolve(start);
    if (e == nullptr) return halt();
    if (qen::Status s = visit(*e); !s) return s;
    if (isNull(*e)) return {};
    if (e->kind == Kind::Scalar && (e->tag == "?" || e->tag == kBoolTag)) {
      const std::string& text = e->value;
      if (text == "true" || text == "True" || text == "TRUE") {
        out = true;
        return {};
      }
      if (text == "false" || text == "False" || text == "FALSE") {
        out = false;
        return {};
      }
    }
    const std::string found = e->kind == Kind::Scalar ? Quote(e->value) : std::string(kindName(*e));
    return errorAt(*e, fmt::format("expected true or false, found {}", found));
  }

  qen::Status Int(const Event* start, std::int64_t& out) {
    const Event* e = resolve(start);
    if (e == nullptr) return halt();
    if (qen::Status s = visit(*e); !s) return s;
    if (isNull(*e)) return {};
    if (e->kind != Kind::Scalar || !(e->tag == "?" || e->tag == kIntTag) || !isDecimal(e->value)) {
      const std::string found =
          e->kind == Kind::Scalar ? Quote(e->value) : std::string(kindName(*e));
      return errorAt(*e, fmt::format("expected a decimal integer, found {}", found));
    }
    std::string_view digits = e->value;
    if (digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      return errorAt(*e, fmt::format("integer {} is out of range", Quote(e->value)));
    }
    out = value;
    return {};
  }

  // Passes over a node without looking into it; an alias stays one event.
  qen::Status Skip(const Event* start) {
    if (start == nullptr) return halt();
    return skipRest(*start);
  }

 private:
  struct Replay {
    std::shared_ptr<const Events> events;
    std::size_t next = 0;
  };
  struct Recording {
    std::string anchor;
    std::shared_ptr<Events> events;
    int depth = 0;
  };

  bool stopped() const { return refused_ || aliasError_.has_value(); }
  // The value of a decode that met the end of what can be read; Finish replaces it.
  static qen::Status halt() { return Error("yaml: stopped"); }

  // Aliases let a small file name one node many times; the budget keeps the walk
  // proportional to the size of the text.
  qen::Status visit(const Event& e) {
    if (budget_ == 0) return errorAt(e, "document contains excessive aliasing");
    --budget_;
    return {};
  }

  // After the first event of a node: the rest of it.
  qen::Status skipRest(const Event& first) {
    int depth = isStart(first) ? 1 : 0;
    while (depth > 0) {
      const Event* e = next();
      if (e == nullptr) return halt();
      if (isStart(*e)) ++depth;
      if (e->kind == Kind::End) --depth;
    }
    return {};
  }

  // An alias becomes the first event of the node it names.
  const Event* resolve(const Event* e) {
    while (e != nullptr && e->kind == Kind::Alias) {
      replays_.push_back({e->target, 0});
      e = next();
    }
    return e;
  }

  // The next event of a replayed node, else of the parser.
  const Event* next() {
    while (!replays_.empty()) {
      Replay& top = replays_.back();
      if (top.next < top.events->size()) return &(*top.events)[top.next++];
      replays_.pop_back();
    }
    return rawNext();
  }

  const Event* rawNext() {
    if (stopped() || done_) return nullptr;
    yaml_event_t event;
    if (yaml_parser_parse(&parser_, &event) == 0) {
      refused_ = true;
      return nullptr;
    }
    Event& e = current_;
    e.line = event.start_mark.line;
    e.column = event.start_mark.column;
    e.target.reset();
    std::string_view anchor;
    switch (event.type) {
      case YAML_SCALAR_EVENT:
        e.kind = Kind::Scalar;
        e.value.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                       event.data.scalar.length);
        anchor = chars(event.data.scalar.anchor);
        if (event.data.scalar.tag != nullptr) {
          e.tag = chars(event.data.scalar.tag);
        } else {
          e.tag = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE ? "?" : "!";
        }
        break;
      case YAML_SEQUENCE_START_EVENT:
        e.kind = Kind::Sequence;
        anchor = chars(event.data.sequence_start.anchor);
        break;
      case YAML_MAPPING_START_EVENT:
        e.kind = Kind::Mapping;
        anchor = chars(event.data.mapping_start.anchor);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        e.kind = Kind::End;
        break;
      case YAML_ALIAS_EVENT:
        e.kind = Kind::Alias;
        aliasTarget(chars(event.data.alias.anchor));
        break;
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT:
        done_ = true;
        e.kind = Kind::Other;
        break;
      default:
        e.kind = Kind::Other;
        break;
    }
    if (e.kind != Kind::Scalar) {
      e.value.clear();
      e.tag = "!";
    }
    record(anchor);
    yaml_event_delete(&event);
    if (stopped()) return nullptr;
    return &current_;
  }

  void aliasTarget(std::string_view anchor) {
    const std::string name(anchor);
    if (const auto it = anchors_.find(name); it != anchors_.end()) {
      current_.target = it->second;
      return;
    }
    // An alias inside its own anchor's node makes a cycle; the node reader knows them.
    const bool open = std::any_of(recordings_.begin(), recordings_.end(),
                                  [&](const Recording& r) { return r.anchor == name; });
    if (open) {
      refused_ = true;
      return;
    }
    aliasError_ = errorAt(current_, "the referenced anchor is not defined");
  }

  // Adds the current event to every open recording and starts one for its anchor.
  void record(std::string_view anchor) {
    if (recordings_.empty() && anchor.empty()) return;
    const int step = isStart(current_) ? 1 : (current_.kind == Kind::End ? -1 : 0);
    for (Recording& r : recordings_) {
      r.events->push_back(current_);
      r.depth += step;
    }
    if (!anchor.empty()) {
      recordings_.push_back({std::string(anchor), std::make_shared<Events>(), step});
      recordings_.back().events->push_back(current_);
    }
    while (!recordings_.empty() && recordings_.back().depth == 0) {
      anchors_[recordings_.back().anchor] = std::move(recordings_.back().events);
      recordings_.pop_back();
    }
  }

  yaml_parser_t parser_{};
  std::size_t budget_;
  Event current_;
  std::vector<Replay> replays_;
  std::vector<Recording> recordings_;
  std::unordered_map<std::string, std::shared_ptr<const Events>> anchors_;
  bool done_ = false;
  bool refused_ = false;
  std::optional<Error> aliasError_;
};

qen::Status decodeInstruction(EventReader& yaml, const Event* node, ManifestInstruction& out) {
  return yaml.Map(node, [&](std::string_view key, const Event* value) {
    if (key == "name") return yaml.Text(value, out.Name);
    if (key == "direct") return yaml.Bool(value, out.Direct);
    if (key == "profiles") return yaml.TextList(value, out.Profiles);
    return yaml.Skip(value);
  });
}

qen::Status decodeProfile(EventReader& yaml, const Event* node, ManifestProfile& out) {
  return yaml.Map(node, [&](std::string_view key, const Event* value) {
    if (key == "name") return yaml.Text(value, out.Name);
    if (key == "instructions") return yaml.TextList(value, out.Instructions);
    return yaml.Skip(value);
  });
}

qen::Status decodePrompt(EventReader& yaml, const Event* node, ManifestPrompt& out) {
  return yaml.Map(node, [&](std::string_view key, const Event* value) {
    if (key == "name") return yaml.Text(value, out.Name);
    if (key == "path") return yaml.Text(value, out.Path);
    return yaml.Skip(value);
  });
}

template <typename Entry, typename DecodeEntry>
qen::Status decodeEntries(EventReader& yaml, const Event* node, std::vector<Entry>& out,
                          DecodeEntry decodeEntry) {
  return yaml.List(node, [&](const Event* item) {
    Entry entry;
    if (qen::Status s = decodeEntry(yaml, item, entry); !s) return s;
    out.push_back(std::move(entry));
    return qen::Status{};
  });
}

}  // namespace

std::optional<qen::Status> DecodeManifestEvents(std::string_view text, Manifest& out) {
  EventReader yaml(text);
  const Event* root = yaml.Root();
  if (root == nullptr) return yaml.Finish({});
  return yaml.Finish(yaml.Map(root, [&](std::string_view key, const Event* value) {
    if (key == "version") return yaml.Int(value, out.Version);
    if (key == "instructions") {
      return decodeEntries(yaml, value, out.Instructions, decodeInstruction);
    }
    if (key == "profiles") return decodeEntries(yaml, value, out.Profiles, decodeProfile);
    if (key == "prompts") return decodeEntries(yaml, value, out.Prompts, decodePrompt);
    return yaml.Skip(value);
  }));
}

}  // namespace qen::agentsfile::detail
