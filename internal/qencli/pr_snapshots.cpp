/*
 * Builds two snapshots of one named instruction, profile or prompt, and the texts a diff compares
 * between them. The local snapshot comes from the project: a managed block of the agents document
 * for instructions and profiles, or a prompt file for prompts. Profiles also need the service's
 * instruction list to pin each manifest name to an accepted version. The accepted snapshot is read
 * from the service and copied into a model::PullRequest, and a 404 means there is none.
 * resourceTexts exposes both sides as views, rendering profiles into caller-owned strings first,
 * and renderResourceState copies those views into owned strings.
 */
#include "internal/qencli/pr_snapshots.h"

#include <fmt/format.h>

#include <unordered_map>
#include <utility>

#include "internal/base/text.h"
#include "internal/platform/fs.h"

namespace qen::qencli {

namespace {

// Compared against each trimmed line, so spaces around the marker still end a profile description,
// but its letter case must match exactly.
constexpr std::string_view kIncludedInstructionsLine = "Included instructions:";

// Lines split at LF, CR kept; the text after the last LF is a line too. The views point into
// the text.
std::vector<std::string_view> splitLines(std::string_view text) {
  // An empty text gives one empty line, and a text ending in LF gives an empty last line;
  // profileDescriptionFromMarkdown relies on the lines being consecutive slices of the same text.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The trimmed text of a level-one heading line, or none.
std::optional<std::string_view> headingText(std::string_view line) {
  const std::string_view trimmed = TrimSpace(line);
  // The check runs after trimming, so a line that is only "# " trims to "#" and is not a heading,
  // and "#Title" or "## Sub" never match.
  if (!StartsWith(trimmed, "# ")) return std::nullopt;
  return TrimSpace(trimmed.substr(2));
}

// A small whole-character mapping: ASCII, Latin-1, and the basic Greek and Cyrillic letters.
char32_t upperRune(char32_t r) {
  // Each branch shifts one lowercase range by a fixed offset or maps a single rune; anything not
  // listed comes back unchanged, which appendCapitalized reads as nothing to capitalize.
  if (r >= U'a' && r <= U'z') return r - 0x20;
  if (r == 0xB5) return 0x39C;  // micro sign -> capital mu
  if (r >= 0xE0 && r <= 0xFE && r != 0xF7) return r - 0x20;
  if (r == 0xFF) return 0x178;
  if (r == 0x3AC) return 0x386;
  if (r >= 0x3AD && r <= 0x3AF) return r - 0x25;
  if (r == 0x3C2) return 0x3A3;  // final sigma
  if (r >= 0x3B1 && r <= 0x3CB) return r - 0x20;
  if (r == 0x3CC) return 0x38C;
  if (r == 0x3CD || r == 0x3CE) return r - 0x3F;
  if (r >= 0x430 && r <= 0x44F) return r - 0x20;
  if (r >= 0x450 && r <= 0x45F) return r - 0x50;
  return r;
}

// Capitalizes only the first rune of a word and copies the rest as bytes. When that rune is
// invalid or has no mapping, its original bytes are copied rather than re-encoded, so a stray
// invalid byte passes through as it was.
void appendCapitalized(std::string& out, std::string_view word) {
  const DecodedRune first = DecodeRune(word, 0);
  const char32_t upper = first.valid ? upperRune(first.rune) : first.rune;
  if (first.valid && upper != first.rune) {
    AppendRune(out, upper);
  } else {
    out += word.substr(0, first.size);
  }
  out += word.substr(first.size);
}

// A copy of the service record's fields that every accepted snapshot carries.
template <typename Record>
model::PullRequest acceptedBase(std::string_view resource, const Record& record) {
  // Each record type read below has ID, TechnicalName, ReadableName and Version; the
  // resource-specific data is filled in by the caller.
  model::PullRequest pr;
  pr.ResourceType = std::string(resource);
  pr.ResourceID = record.ID;
  pr.TechnicalName = record.TechnicalName;
  pr.ReadableName = record.ReadableName;
  pr.BaseVersion = record.Version;
  return pr;
}

// No accepted snapshot for a 404, the failure for anything else.
Result<std::optional<model::PullRequest>> readFailure(const Error& error, std::string_view resource,
                                                      const std::string& name) {
  // A 404 is success with an empty optional, so a resource the service never accepted is compared
  // against nothing; any other failure, such as a 403 or 500, keeps its cause and gains the
  // resource and name as context.
  if (isNotFoundAPIError(error)) return std::optional<model::PullRequest>();
  return error.Wrap(fmt::format("read remote {} {}", resource, name));
}

}  // namespace

Result<LocalResourceState> loadLocalResourceState(APIClient& client, const std::string& tenantID,
                                                  const std::string& token,
                                                  const ProjectState& project,
                                                  std::string_view resource,
                                                  const std::string& name) {
  // Name and the derived readable name are set before any lookup, so even an absent resource
  // carries a name built from the technical one, e.g. "gone.rules" becomes "Gone Rules".
  LocalResourceState local;
  local.Name = name;
  local.ReadableName = defaultReadableName(name);

  if (resource == kResourceInstruction) {
    const auto content = findManagedBlockContent(project.Document, name);
    if (!content) return local;
    // A heading in the block wins over the derived name; an instruction proposes no tags.
    local.ReadableName = firstNonEmpty({readableNameFromMarkdown(*content), local.ReadableName});
    local.Instruction =
        model::InstructionPullRequestData{std::string(*content), std::vector<std::string>()};
    local.Present = true;
    return local;
  }

  if (resource == kResourceProfile) {
    const auto content = findManagedBlockContent(project.Document, name);
    if (!content) return local;
    // The manifest entry is checked before the service is called, so a profile missing from the
    // manifest fails without a request.
    const agentsfile::ManifestProfile* entry = findManifestProfile(project.Manifest, name);
    if (entry == nullptr)
      return Error(fmt::format("profile {} is missing from {}", name, project.ManifestFile));
    // Only the profile branch calls the service: the accepted instruction list is needed to pin
    // each manifest name to a version.
    auto instructions = client.ListInstructions(tenantID, token);
    if (!instructions)
      return instructions.error().Wrap(fmt::format("list instructions for profile {}", name));
    auto refs = localProfileInstructionRefs(entry->Instructions, *instructions);
    // Returned without extra context, so the message names only the unresolved instruction.
    if (!refs) return refs.error();
    local.ReadableName = firstNonEmpty({readableNameFromMarkdown(*content), local.ReadableName});
    local.Profile =
        model::ProfilePullRequestData{profileDescriptionFromMarkdown(*content), std::move(*refs)};
    local.Present = true;
    return local;
  }

  if (resource == kResourcePrompt) {
    const auto it = project.PromptFiles.find(name);
    // A name with no recorded prompt file is absent, like a missing block; a recorded file that
    // cannot be read is an error.
    if (it == project.PromptFiles.end()) return local;
    auto text = platform::ReadFile(it->second);
    if (!text) return text.error().Wrap(fmt::format("read prompt file {}", it->second));
    // The whole file is the prompt content, byte for byte and untrimmed; a leading byte-order mark
    // hides a heading and leaves the derived name.
    local.ReadableName = firstNonEmpty({readableNameFromMarkdown(*text), local.ReadableName});
    local.Prompt = model::PromptPullRequestData{std::move(*text), std::vector<model::PromptFile>(),
                                                false, std::vector<model::PromptVariable>()};
    local.Present = true;
    return local;
  }

  return Error("unsupported resource");
}

Result<std::optional<model::PullRequest>> loadRemoteResourceState(APIClient& client,
                                                                  const std::string& tenantID,
                                                                  const std::string& token,
                                                                  std::string_view resource,
                                                                  const std::string& name) {
  if (resource == kResourceInstruction) {
    auto record = client.ReadInstruction(tenantID, token, name);
    // Each branch reads one record; readFailure turns a 404 into no accepted snapshot and wraps
    // every other failure.
    if (!record) return readFailure(record.error(), resource, name);
    model::PullRequest pr = acceptedBase(resource, *record);
    // The record is not used again: its content, which may be long, moves.
    pr.Instruction =
        model::InstructionPullRequestData{std::move(record->Content), std::move(record->Tags)};
    return std::optional(std::move(pr));
  }
  if (resource == kResourceProfile) {
    auto record = client.ReadProfile(tenantID, token, name);
    if (!record) return readFailure(record.error(), resource, name);
    model::PullRequest pr = acceptedBase(resource, *record);
    pr.Profile = model::ProfilePullRequestData{std::move(record->Description),
                                               std::move(record->InstructionRefs)};
    return std::optional(std::move(pr));
  }
  if (resource == kResourcePrompt) {
    auto record = client.ReadPrompt(tenantID, token, name);
    if (!record) return readFailure(record.error(), resource, name);
    model::PullRequest pr = acceptedBase(resource, *record);
    // A prompt without files proposes none (null on the wire) rather than an empty list.
    std::optional<std::vector<model::PromptFile>> files;
    // Variables are carried over as they are, so an empty variable list stays an empty list rather
    // than none.
    if (!record->Files.empty()) files = std::move(record->Files);
    // The templating flag is not carried over.
    pr.Prompt = model::PromptPullRequestData{std::move(record->Content), std::move(files), false,
                                             std::move(record->Variables)};
    return std::optional(std::move(pr));
  }
  return Error("unsupported resource");
}

Result<RenderedResourceState> renderResourceState(std::string_view resource,
                                                  const LocalResourceState& local,
                                                  const std::optional<model::PullRequest>& remote) {
  // The views from resourceTexts may point into this local `rendered`, so they are copied into
  // owned strings before it goes out of scope.
  RenderedResourceState rendered;
  auto texts = resourceTexts(resource, local, remote, rendered);
  if (!texts) return texts.error();
  return RenderedResourceState{std::string(texts->Local), std::string(texts->Accepted)};
}

Result<ResourceTexts> resourceTexts(std::string_view resource, const LocalResourceState& local,
                                    const std::optional<model::PullRequest>& remote,
                                    RenderedResourceState& rendered) {
  ResourceTexts texts;
  if (resource == kResourceInstruction) {
    // A missing local or accepted record leaves its view empty, so an absent side compares as
    // empty text.
    if (local.Instruction) texts.Local = local.Instruction->Content;
    if (remote && remote->Instruction) texts.Accepted = remote->Instruction->Content;
    return texts;
  }
  if (resource == kResourcePrompt) {
    if (local.Prompt) texts.Local = local.Prompt->Content;
    if (remote && remote->Prompt) texts.Accepted = remote->Prompt->Content;
    return texts;
  }
  if (resource == kResourceProfile) {
    // Profiles have no single text, so they are rendered into the caller's `rendered` and the
    // views point there; the local side is rendered even when absent, which gives just the name
    // line.
    rendered.Local = renderProfilePullRequestState(local.ReadableName, local.Profile);
    if (remote) {
      rendered.Accepted = renderProfilePullRequestState(remote->ReadableName, remote->Profile);
    }
    return ResourceTexts{rendered.Local, rendered.Accepted};
  }
  return Error("unsupported resource");
}

std::string renderProfilePullRequestState(
    std::string_view readableName, const std::optional<model::ProfilePullRequestData>& profile) {
  std::string text = "readable_name: ";
  // The name line is always written, so an absent profile renders as that line alone, e.g.
  // "readable_name: Team".
  text += TrimSpace(readableName);
  if (!profile) return text;

  // Trimmed first, so a description of only white space takes the empty form.
  const std::string_view description = TrimSpace(profile->Description);
  if (description.empty()) {
    text += "\ndescription: \"\"";
  } else {
    text += "\ndescription: |";
    // Written as a literal block in which every line, inner empty ones included, gets a two-space
    // indent, e.g. "a", "" and "b" become "  a", "  " and "  b".
    for (const std::string_view line : splitLines(description)) {
      text += "\n  ";
      text += line;
    }
  }

  text += "\ninstruction_refs:";
  // An absent and an empty ref list render the same, so they never show as a difference.
  if (!profile->InstructionRefs || profile->InstructionRefs->empty()) {
    text += "\n  []";
    return text;
  }
  for (const auto& ref : *profile->InstructionRefs) {
    const std::string_view technicalName = TrimSpace(ref.InstructionTechnicalName);
    text += "\n  - technical_name: ";
    // A blank technical name falls back to the ID's text; the version constraint is written
    // untrimmed.
    text += technicalName.empty() ? ref.InstructionID.String() : std::string(technicalName);
    text += "\n    version_constraint: ";
    text += ref.VersionConstraint;
  }
  return text;
}

Result<std::vector<model::ProfileInstructionRef>> localProfileInstructionRefs(
    const std::vector<std::string>& names, const std::vector<model::Instruction>& instructions) {
  // The keys are views into the names inside `instructions`, so the map is only good during this
  // call; a later instruction with the same name overwrites an earlier one, so the last listed
  // wins.
  std::unordered_map<std::string_view, const model::Instruction*> byName;
  for (const auto& instruction : instructions) byName[instruction.TechnicalName] = &instruction;

  std::vector<model::ProfileInstructionRef> refs;
  refs.reserve(names.size());
  for (const auto& name : names) {
    // The lookup is exact, so "Beta" does not find "beta".
    const auto it = byName.find(name);
    if (it == byName.end()) {
      return Error(
          fmt::format("profile references local instruction {}, but no accepted remote instruction "
                      "exists with that name",
                      name));
    }
    const model::Instruction& instruction = *it->second;
    model::ProfileInstructionRef ref;
    ref.InstructionID = instruction.ID;
    ref.InstructionTechnicalName = instruction.TechnicalName;
    ref.InstructionReadableName = instruction.ReadableName;
    // Pins the exact accepted version, e.g. version 2.1.0 gives the constraint "=2.1.0".
    ref.VersionConstraint = "=" + instruction.Version;
    refs.push_back(std::move(ref));
  }
  return refs;
}

bool hasMeaningfulLocalContent(std::string_view resource, const LocalResourceState& local) {
  if (resource == kResourceInstruction) {
    return local.Instruction && !TrimSpace(local.Instruction->Content).empty();
  }
  if (resource == kResourcePrompt) return local.Prompt && !TrimSpace(local.Prompt->Content).empty();
  if (resource == kResourceProfile) {
    // A profile counts only with at least one ref; a description alone is not enough.
    return local.Profile && local.Profile->InstructionRefs &&
           !local.Profile->InstructionRefs->empty();
  }
  return false;
}

std::string readableNameFromMarkdown(std::string_view content) {
  for (const std::string_view line : splitLines(content)) {
    if (const auto heading = headingText(line)) return std::string(*heading);
  }
  return {};
}

std::string profileDescriptionFromMarkdown(std::string_view content) {
  const std::vector<std::string_view> lines = splitLines(content);
  std::size_t start = 0;
  // Without a heading the description starts at the first line; with one it starts on the line
  // after, so a marker above the heading is never seen.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (headingText(lines[i])) {
      start = i + 1;
      break;
    }
  }
  std::size_t end = start;
  while (end < lines.size() && TrimSpace(lines[end]) != kIncludedInstructionsLine) ++end;
  // Also covers a heading on the last line, where start equals lines.size() and reading
  // lines[start] would go out of range.
  if (start == end) return {};
  // The lines are consecutive pieces of the content, so joining them with LF gives back the
  // stretch of content they cover.
  const auto from = static_cast<std::size_t>(lines[start].data() - content.data());
  const auto to =
      static_cast<std::size_t>(lines[end - 1].data() + lines[end - 1].size() - content.data());
  return std::string(TrimSpace(content.substr(from, to - from)));
}

std::string firstNonEmpty(std::initializer_list<std::string_view> values) {
  for (const std::string_view value : values) {
    const std::string_view trimmed = TrimSpace(value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

std::string defaultReadableName(std::string_view name) {
  // Separators become spaces before Fields splits on white space, so doubled separators or leading
  // spaces give no empty words: "  api--rules " yields "Api Rules".
  std::string spaced(TrimSpace(name));
  for (char& c : spaced) {
    if (c == '-' || c == '_' || c == '.') c = ' ';
  }
  std::string out;
  for (const std::string_view word : Fields(spaced)) {
    if (!out.empty()) out += ' ';
    appendCapitalized(out, word);
  }
  return out;
}

std::optional<std::string_view> findManagedBlockContent(const agentsfile::Document& document,
                                                        std::string_view name) {
  for (const agentsfile::Block* block : document.Blocks()) {
    // The returned view refers into the document's block and lasts only as long as the document.
    if (block->Name == name) return std::string_view(block->Content);
  }
  return std::nullopt;
}

const agentsfile::ManifestProfile* findManifestProfile(const agentsfile::Manifest& manifest,
                                                       std::string_view name) {
  return manifest.findProfile(name);
}

}  // namespace qen::qencli
