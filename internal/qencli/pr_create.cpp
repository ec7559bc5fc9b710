/*
 * Turns the project's local copy of one instruction, prompt or profile into a pull-request
 * proposal against its accepted snapshot. runPRCreateCommand loads the local state, releases the
 * project lock, loads the snapshot, picks create, update or delete, then asks for a commit message
 * and a version whose default comes from defaultProposedVersion. buildCreatePullRequestInput
 * assembles the request from both sides for a single CreatePullRequest call. Each failure returns
 * at once, so no request follows a failed step.
 */
#include "internal/qencli/pr_create.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "internal/base/text.h"
#include "internal/qencli/prompt.h"

namespace qen::qencli {

namespace {

constexpr std::string_view kInitialVersion = "1.0.0";

// An optional sign and one or more decimal digits (leading zeros allowed), within 64 bits.
std::optional<std::int64_t> parseVersionNumber(std::string_view part) {
  // The sign is taken off first so the digit check sees only digits; "+" alone leaves nothing and
  // "+-3" leaves a '-', and both are refused.
  bool negative = false;
  if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
    negative = part.front() == '-';
    part.remove_prefix(1);
  }
  if (part.empty() ||
      !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars accepts a minus but not a plus, so only the minus is put back; parsing the signed
  // text lets -9223372036854775808 through, whose magnitude alone would not fit.
  const std::string text = negative ? "-" + std::string(part) : std::string(part);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The number plus one in decimal; the largest 64-bit number still gets its true successor.
std::string successorText(std::int64_t value) {
  // value + 1 would overflow int64 here, so the sum is done unsigned: 9223372036854775807 gives
  // 9223372036854775808.
  if (value == std::numeric_limits<std::int64_t>::max()) {
    return fmt::format("{}", static_cast<std::uint64_t>(value) + 1);
  }
  return fmt::format("{}", value + 1);
}

// The readable name of an update or delete falls back to the accepted one only when the local
// name and the default name are both blank.
std::string proposalReadableName(const LocalResourceState& local,
                                 const model::PullRequest& remote) {
  return firstNonEmpty({local.ReadableName, remote.ReadableName, defaultReadableName(local.Name)});
}

}  // namespace

Status runPRCreateCommand(const Command& command, BufferedReader& in, const Terminal& out,
                          const std::string& token, APIClient& client, const std::string& tenantID,
                          const ProjectState& project) {
  auto local =
      loadLocalResourceState(client, tenantID, token, project, command.Resource, command.Name);
  if (!local) return local.error();
  // The local side is read; the questions below must not keep other qen runs waiting.
  if (project.Lock) project.Lock->release();
  auto remote = loadRemoteResourceState(client, tenantID, token, command.Resource, command.Name);
  if (!remote) return remote.error();
  // The change type is settled before any question, so a resource with nothing to propose fails
  // without prompting.
  auto changeType = detectPullRequestChangeType(command.Resource, *local, *remote);
  if (!changeType) return changeType.error();

  auto commitMessage = promptRequiredText(in, out, "Commit message");
  if (!commitMessage) return commitMessage.error();
  // The default is computed only after the commit message is answered, so an accepted "2.0" fails
  // with the commit message already asked and the version never asked.
  auto defaultVersion = defaultProposedVersion(*remote);
  if (!defaultVersion) return defaultVersion.error();
  auto proposedVersion = promptTextWithDefault(in, out, "Proposed version", *defaultVersion);
  if (!proposedVersion) return proposedVersion.error();

  auto input = buildCreatePullRequestInput(command.Resource, *changeType, *local, *remote,
                                           *commitMessage, *proposedVersion);
  if (!input) return input.error();
  auto created = client.CreatePullRequest(tenantID, token, *input);
  // A refusal is wrapped with resource and name, e.g. "create pull request for instruction x:
  // already proposed".
  if (!created) {
    return created.error().Wrap(
        fmt::format("create pull request for {} {}", command.Resource, command.Name));
  }
  return writeStyledLine(
      out, Style::Success,
      fmt::format("Created pull request {} ({}) for {} {}.", created->ID.String(), created->Status,
                  command.Resource, command.Name));
}

Result<ChangeType> detectPullRequestChangeType(std::string_view resource,
                                               const LocalResourceState& local,
                                               const std::optional<model::PullRequest>& remote) {
  // Without a snapshot, only a present resource with meaningful content becomes a create.
  if (!remote) {
    if (!local.Present)
      return Error(fmt::format("{} {} does not exist locally or remotely", resource, local.Name));
    if (!hasMeaningfulLocalContent(resource, local)) {
      return Error(fmt::format("local {} {} has no content to propose", resource, local.Name));
    }
    return ChangeType(kChangeCreate);
  }
  // With a snapshot, a resource removed locally and one emptied to white space both become a
  // delete.
  if (local.Present && hasMeaningfulLocalContent(resource, local)) return ChangeType(kChangeUpdate);
  return ChangeType(kChangeDelete);
}

Result<model::CreatePullRequestInput> buildCreatePullRequestInput(
    std::string_view resource, std::string_view changeType, const LocalResourceState& local,
    const std::optional<model::PullRequest>& remote, std::string_view commitMessage,
    std::string_view proposedVersion) {
  model::CreatePullRequestInput input;
  input.ResourceType = std::string(resource);
  input.ChangeType = std::string(changeType);
  input.TechnicalName = local.Name;
  input.ReadableName = local.ReadableName;
  input.ProposedVersion = std::string(proposedVersion);
  input.CommitMessage = std::string(commitMessage);
  if (remote) input.ResourceID = remote->ResourceID;
  // A delete sends no resource data, so the record checks below are skipped and the resource field
  // stays unset.
  const bool carriesData = changeType != kChangeDelete;

  if (resource == kResourceInstruction) {
    const bool accepted = remote && remote->Instruction;
    if (accepted && changeType != kChangeCreate)
      input.ReadableName = proposalReadableName(local, *remote);
    if (carriesData) {
      // Missing local data is an error for create and update alike.
      if (!local.Instruction)
        return Error(fmt::format("local instruction {} has no content", local.Name));
      std::vector<std::string> tags;
      // Tags never come from the local side: accepted tags are carried over, otherwise an empty
      // list is sent.
      if (accepted && remote->Instruction->Tags) tags = *remote->Instruction->Tags;
      input.Instruction =
          model::InstructionPullRequestData{local.Instruction->Content, std::move(tags)};
    }
  } else if (resource == kResourcePrompt) {
    const bool accepted = remote && remote->Prompt;
    if (accepted && changeType != kChangeCreate)
      input.ReadableName = proposalReadableName(local, *remote);
    if (carriesData) {
      if (!local.Prompt) return Error(fmt::format("local prompt {} has no content", local.Name));
      model::PromptPullRequestData prompt;
      prompt.Content = local.Prompt->Content;
      // Variables start as an empty list, so a new prompt sends [] while Files stays unset and
      // goes out as null.
      prompt.Variables = std::vector<model::PromptVariable>();
      if (accepted) {
        prompt.Files = remote->Prompt->Files;
        if (remote->Prompt->Variables) prompt.Variables = remote->Prompt->Variables;
      }
      // Sent off on every proposal, even when the accepted prompt had templating on.
      prompt.TemplatingEnabled = false;
      input.Prompt = std::move(prompt);
    }
  } else if (resource == kResourceProfile) {
    const bool accepted = remote && remote->Profile;
    if (accepted && changeType != kChangeCreate)
      input.ReadableName = proposalReadableName(local, *remote);
    if (carriesData) {
      if (!local.Profile)
        return Error(fmt::format("local profile {} has no instruction refs", local.Name));
      input.Profile = local.Profile;
    }
  } else {
    return Error("unsupported resource");
  }

  // Last fallback for every change type: "my-rules" with a blank readable name becomes "My Rules".
  if (input.ReadableName.empty()) input.ReadableName = defaultReadableName(local.Name);
  return input;
}

Result<std::string> promptRequiredText(BufferedReader& in, const Terminal& out,
                                       std::string_view label) {
  for (;;) {
    auto answer = ask(out, in, label);
    if (!answer) return answer.error();
    if (!answer->text.empty()) return std::move(answer->text);
    // The warning comes before the end-of-input check, so input that ends at once still shows one
    // warning before the error.
    if (auto s = writeStyledLine(out, Style::Warning, fmt::format("{} is required.", label)); !s)
      return s.error();
    // The label is lowercased and no period added: "Commit message" gives "commit message is
    // required".
    if (answer->ended) return Error(fmt::format("{} is required", ToLowerASCII(label)));
  }
}

Result<std::string> promptTextWithDefault(BufferedReader& in, const Terminal& out,
                                          std::string_view label, std::string_view defaultValue) {
  auto answer = ask(out, in, fmt::format("{} [{}]", label, defaultValue));
  if (!answer) return answer.error();
  if (!answer->text.empty()) return std::move(answer->text);
  return std::string(defaultValue);
}

Result<std::string> defaultProposedVersion(const std::optional<model::PullRequest>& remote) {
  if (!remote || TrimSpace(remote->BaseVersion).empty()) return std::string(kInitialVersion);
  return normalizePatchBaseVersion(remote->BaseVersion);
}

Result<std::string> normalizePatchBaseVersion(std::string_view version) {
  // Only the whole string is trimmed; the space inside "1. 2.3" reaches parseVersionNumber and is
  // refused.
  const std::vector<std::string> parts = Split(TrimSpace(version), '.');
  const auto invalid = [&] { return Error(fmt::format("invalid semantic version: {}", version)); };
  if (parts.size() != 3) return invalid();
  std::array<std::int64_t, 3> numbers{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto number = parseVersionNumber(parts[i]);
    if (!number) return invalid();
    numbers[i] = *number;
  }
  // Printing the parsed numbers drops plus signs and leading zeros: "01.02.09" gives "1.2.10",
  // "+1.-2.-1" gives "1.-2.0".
  return fmt::format("{}.{}.{}", numbers[0], numbers[1], successorText(numbers[2]));
}

}  // namespace qen::qencli
