/*
 * Builds and prints unified diffs between the service's accepted text of each instruction, profile
 * or prompt and its local text, for the pr diff command. runPRCommand signs in and hands off to
 * executePRCommand, which lists tenants, asks for one, loads the project and then dispatches on
 * the command kind. runPRDiffCommand resolves the targets and gets one ResourceDiff per target
 * through buildResourceDiff or diffResourceTexts. It then joins the changed entries into a single
 * write. The count of changed entries flows back through a pointer, so that --exit-code can turn
 * it into an error once the run is over.
 */
#include "internal/qencli/pr_diff.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/base/text.h"
#include "internal/qencli/commands.h"
#include "internal/qencli/pr_create.h"
#include "internal/qencli/signin.h"
#include "internal/textdiff/unified_diff.h"

namespace qen::qencli {

namespace {

// Lines of unchanged context kept around each change; the tests show that with 3, two changes more
// than six unchanged lines apart land in separate hunks.
constexpr std::size_t kDiffContext = 3;

// The lines of a text as a diff compares them: views into the text, each with its LF, and
// one more line "\n" for the empty piece after the last LF, so a change at the end of a
// text always has a line after it. A text without a final LF reads as if it had one
// (ensureTrailingNewline); its last line is then copied with the LF into `lastLine`, which
// must outlive the views and not move.
void diffLines(std::string_view text, std::string& lastLine, std::vector<std::string_view>& lines) {
  // Static, so views of it stay valid after the function returns.
  static constexpr std::string_view kFinalLine = "\n";
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos;
       end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  // A text ending in LF leaves start at its size and adds nothing here; an empty text still adds
  // one "\n" line, so an empty side always has two lines.
  if (start < text.size() || text.empty()) {
    lastLine.assign(text.substr(start));
    lastLine += '\n';
    lines.emplace_back(lastLine);
  }
  lines.push_back(kFinalLine);
}

// The header prefixes are tested first, so an added line whose content begins with "++" (shown as
// "+++...") or a removed line beginning with "--" is muted like a header.
Style diffLineStyle(std::string_view line) {
  if (StartsWith(line, "+++") || StartsWith(line, "---") || StartsWith(line, "@@"))
    return Style::Muted;
  if (StartsWith(line, "+")) return Style::Success;
  if (StartsWith(line, "-")) return Style::Error;
  return Style::Muted;
}

}  // namespace

// differing is written only by a pr diff that succeeded; it stays 0 for pr create and on any
// failure.
Status runPRCommand(Application& app, const Command& command) {
  std::size_t differing = 0;
  Status status = runAuthenticatedCommand(
      app, command,
      [&command, &differing, &app](BufferedReader& in, const Terminal& out,
                                   const std::string& token, APIClient& client) {
        return executePRCommand(command, in, out, token, client, &differing, &app.err);
      });
  // A failed run, a command without the exit-code flag or no differing resource all return the
  // run's own status unchanged.
  if (!status || !command.ExitCode || differing == 0) return status;
  // Reported once the run is over (a sign-in has offered to store the login by then), as the
  // final error line, so standard output stays a patch.
  if (differing == 1) return Error("1 resource differs");
  return Error(fmt::format("{} resources differ", differing));
}

Status executePRCommand(const Command& command, BufferedReader& in, const Terminal& out,
                        const std::string& token, APIClient& client, std::size_t* differing,
                        Writer* waitNotices) {
  // The tenant is chosen before the project is read, so a missing AGENTS file is reported only
  // after the tenant question.
  auto tenants = client.ListTenants(token);
  if (!tenants) return tenants.error().Wrap("list accessible tenants");
  auto tenant = chooseTenant(*tenants, in, out, command.Tenant);
  if (!tenant) return tenant.error();
  ProjectAccess access;
  access.WaitNotices = waitNotices;
  auto project = loadProjectState(command.AgentsFile, false, access);
  if (!project) return project.error();
  const std::string tenantID = tenant->ID.String();
  // The kind is checked only after the tenant choice and the project load, so an unknown kind
  // still asks for a tenant first.
  if (command.Kind == kKindPRDiff) {
    auto shown = runPRDiffCommand(command, out, token, client, tenantID, *project);
    if (!shown) return shown.error();
    // The pointer is optional; direct callers may pass nullptr and get only the status.
    if (differing != nullptr) *differing = *shown;
    return {};
  }
  if (command.Kind == kKindPRCreate)
    return runPRCreateCommand(command, in, out, token, client, tenantID, *project);
  return Error("unsupported pr command");
}

Result<std::size_t> runPRDiffCommand(const Command& command, const Terminal& out,
                                     const std::string& token, APIClient& client,
                                     const std::string& tenantID, const ProjectState& project) {
  const std::vector<DiffTarget> targets = diffTargetsForCommand(project, command);
  // An empty list comes only from all or --all with nothing in the manifest; a single named target
  // is always listed.
  if (targets.empty()) {
    if (auto s = writeStyledLine(out, Style::Success, noLocalTargetsMessage(command)); !s)
      return s.error();
    return 0;
  }

  std::vector<std::string> entries;
  for (const auto& target : targets) {
    // The accepted side is empty when the service has no such instruction, and the local side is
    // empty when the document has no block; both empty compare equal, so a name known to neither
    // side shows no changes.
    if (target.Resource == kResourceInstruction) {
      // An instruction's local text is its block, compared where it is in the document: the
      // local snapshot would hold a copy of it, and only its content is compared.
      auto remote = loadRemoteResourceState(client, tenantID, token, target.Resource, target.Name);
      if (!remote) return remote.error();
      const std::string_view accepted = *remote && (*remote)->Instruction
                                            ? std::string_view((*remote)->Instruction->Content)
                                            : std::string_view();
      ResourceDiff diff =
          diffResourceTexts(out, target.Resource, target.Name, accepted,
                            findManagedBlockContent(project.Document, target.Name).value_or(""));
      if (diff.Changed) entries.push_back(std::move(diff.Entry));
      continue;
    }
    // Any failure on a target returns before anything is written, even when earlier targets
    // already had diffs.
    auto local =
        loadLocalResourceState(client, tenantID, token, project, target.Resource, target.Name);
    if (!local) return local.error();
    auto remote = loadRemoteResourceState(client, tenantID, token, target.Resource, target.Name);
    if (!remote) return remote.error();
    auto diff = buildResourceDiff(out, target.Resource, target.Name, *local, *remote);
    if (!diff) return diff.error();
    if (diff->Changed) entries.push_back(std::move(diff->Entry));
  }
  if (entries.empty()) {
    if (auto s = writeStyledLine(out, Style::Success, noDiffsMessage(command)); !s)
      return s.error();
    return 0;
  }
  // Joined into the first entry, which a diff writer sized with room to spare: a single long
  // diff is then written without a copy.
  std::size_t size = 0;
  // Example: entries of 10 and 20 bytes reserve 34, while the text needs 10 + 2 + 20 + 1 = 33; the
  // extra 2 per entry covers the separators and the final LF.
  for (const std::string& entry : entries) size += entry.size() + 2;
  std::string text = std::move(entries.front());
  text.reserve(size);
  for (std::size_t k = 1; k < entries.size(); ++k) {
    // The entries carry no final LF, so "\n\n" ends the previous entry and leaves one empty line
    // between entries.
    text += "\n\n";
    text += entries[k];
  }
  text += '\n';
  if (auto s = writeString(out.out(), text); !s) return s.error();
  // The count is of changed resources, not hunks; runPRCommand turns it into the exit-code
  // message.
  return entries.size();
}

std::vector<DiffTarget> diffTargetsForCommand(const ProjectState& project, const Command& command) {
  // For all, the order is instructions, profiles, prompts, each in manifest order, and this is
  // also the output order.
  if (command.Resource == kResourceAll) {
    std::vector<DiffTarget> targets;
    for (const std::string_view resource :
         {kResourceInstruction, kResourceProfile, kResourcePrompt}) {
      std::vector<DiffTarget> more = diffTargetsForResource(project, resource);
      targets.insert(targets.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }
    return targets;
  }
  if (command.All) return diffTargetsForResource(project, command.Resource);
  // A named target is diffed even if the manifest does not list it.
  return {DiffTarget{command.Resource, command.Name}};
}

std::vector<DiffTarget> diffTargetsForResource(const ProjectState& project,
                                               std::string_view resource) {
  std::vector<DiffTarget> targets;
  for (auto& name : localNamesForResource(project, resource)) {
    targets.push_back(DiffTarget{std::string(resource), std::move(name)});
  }
  return targets;
}

std::vector<std::string> localNamesForResource(const ProjectState& project,
                                               std::string_view resource) {
  std::vector<std::string> names;
  // Any other resource type yields no names.
  if (resource == kResourceInstruction) {
    for (const auto& entry : project.Manifest.Instructions) names.push_back(entry.Name);
  } else if (resource == kResourceProfile) {
    for (const auto& entry : project.Manifest.Profiles) names.push_back(entry.Name);
  } else if (resource == kResourcePrompt) {
    for (auto& entry : project.Manifest.ListPrompts()) names.push_back(std::move(entry.Name));
  }
  return names;
}

Result<ResourceDiff> buildResourceDiff(const Terminal& terminal, std::string_view resource,
                                       std::string_view name, const LocalResourceState& local,
                                       const std::optional<model::PullRequest>& remote) {
  RenderedResourceState rendered;
  auto texts = resourceTexts(resource, local, remote, rendered);
  if (!texts) return texts.error();
  return diffResourceTexts(terminal, resource, name, texts->Accepted, texts->Local);
}

ResourceDiff diffResourceTexts(const Terminal& terminal, std::string_view resource,
                               std::string_view name, std::string_view accepted,
                               std::string_view local) {
  // Byte-equal texts skip the line split and the diff. Texts that differ only in a final LF pass
  // this test and are caught after the diff.
  if (local == accepted) return ResourceDiff{};

  const textdiff::UnifiedDiffOptions options{fmt::format("accepted/{}/{}", resource, name),
                                             fmt::format("local/{}/{}", resource, name),
                                             kDiffContext};
  std::string acceptedLast;
  std::string localLast;
  std::vector<std::string_view> acceptedLines;
  std::vector<std::string_view> localLines;
  // acceptedLast and localLast must live until UnifiedDiff returns, since the line views may point
  // into them.
  diffLines(accepted, acceptedLast, acceptedLines);
  diffLines(local, localLast, localLines);
  std::string diff = textdiff::UnifiedDiff(
      acceptedLines, localLines, textdiff::MatchingBlocks(acceptedLines, localLines), options);
  // Equal line lists: the texts differed only in a final line break.
  if (diff.empty()) return ResourceDiff{};
  // Strips the diff's trailing line feeds, so the entry ends without one; runPRDiffCommand adds
  // the separators and the final LF.
  diff.resize(TrimRightChars(diff, "\n").size());
  // Uncoloured when the terminal has neither colours nor a console; colorizeUnifiedDiff repeats
  // this check, so direct callers get the same rule.
  if (!terminal.colors() && !terminal.console()) return ResourceDiff{std::move(diff), true};
  return ResourceDiff{colorizeUnifiedDiff(terminal, diff), true};
}

std::string ensureTrailingNewline(std::string_view text) {
  std::string out(text);
  // Example: "" becomes "\n" and "a" becomes "a\n"; a trailing CR is kept and gets an LF after it.
  if (!EndsWith(out, "\n")) out += '\n';
  return out;
}

std::string colorizeUnifiedDiff(const Terminal& terminal, std::string_view diff) {
  if (!terminal.colors() && !terminal.console()) return std::string(diff);
  std::string out;
  // Twice the input is reserved as room for the style sequences around each line.
  out.reserve(diff.size() * 2);
  std::size_t start = 0;
  // Each piece between LFs is styled on its own, including the empty piece after a final LF, so
  // style sequences never span a line break; terminal.safe is applied to the content before
  // styling.
  for (;;) {
    const std::size_t end = diff.find('\n', start);
    const std::string_view line =
        diff.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += terminal.styled(diffLineStyle(line), terminal.safe(line));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

std::string noLocalTargetsMessage(const Command& command) {
  // Messages differ by scope: all types, one type with --all, or one named resource.
  if (command.Resource == kResourceAll)
    return "No local instructions, profiles, or prompts are available.";
  return fmt::format("No local {} are available.", pluralResource(command.Resource));
}

std::string noDiffsMessage(const Command& command) {
  if (command.Resource == kResourceAll)
    return "No local changes for instructions, profiles, or prompts.";
  if (command.All) return fmt::format("No local changes for {}.", pluralResource(command.Resource));
  return fmt::format("No local changes for {} {}.", command.Resource, command.Name);
}

std::string pluralResource(std::string_view resource) {
  if (resource == kResourceInstruction || resource == kResourceProfile ||
      resource == kResourcePrompt) {
    // Only the three known types get an "s"; anything else, such as "all", comes back unchanged.
    return std::string(resource) + "s";
  }
  return std::string(resource);
}

}  // namespace qen::qencli
