/*
 * Carries out install, update and remove of instructions, prompts and profiles for a signed-in
 * user. runManagedCommand wraps executeCommand in the sign-in flow. executeCommand lists tenants,
 * picks one and loads the project under an exclusive lock. It then passes the work to the bulk
 * update for --all, or to applyManagedCommand, which dispatches by resource to applyInstruction,
 * applyPrompt or applyProfile. These change the manifest and the in-memory AGENTS document or
 * stage prompt writes and removals, and they run the check functions on service data first, so
 * every refusal comes before writeProjectState. A dry run prints the planned write instead of
 * making it.
 */
#include "internal/qencli/managed.h"

#include <fmt/format.h>

#include <algorithm>

#include "internal/agentsfile/block_content.h"
#include "internal/agentsfile/names.h"
#include "internal/base/text.h"
#include "internal/instructionformat/render.h"
#include "internal/qencli/bulk_update.h"
#include "internal/qencli/commands.h"
#include "internal/qencli/project_paths.h"
#include "internal/qencli/project_preview.h"
#include "internal/qencli/signin.h"

namespace qen::qencli {

namespace {

// The service's names and texts are outside input. A technical name becomes a block tag or a
// file name, and a block's content is read back up to the first end tag of its name, so
// anything the project files cannot carry is refused before a file is written.

bool isBlockNameChar(char c) {
  // ASCII letters, digits, dot, underscore and hyphen only, so spaces, slashes and angle brackets
  // can never end up in a block tag.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// An empty name is refused too; Quote shows it exactly, so a name such as " spaced" shows its
// leading space in the error.
Status checkBlockName(std::string_view resource, std::string_view name) {
  const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), isBlockNameChar);
  if (valid) return {};
  return Error(
      fmt::format("{} technical name {} cannot be used as a managed block name: only letters, "
                  "digits, \".\", \"_\" and \"-\" are allowed",
                  resource, Quote(name)));
}

Status checkBlockContent(std::string_view resource, std::string_view name,
                         std::string_view content) {
  // Only this block's own end tag is refused, since that is where reading the block back would
  // stop; tags of other names pass. Example: "closer" with content "a\n</qen:closer>\nb" is
  // refused.
  if (content.find(fmt::format("</qen:{}>", name)) == std::string_view::npos) return {};
  return Error(fmt::format("{} {} cannot be stored: its content contains its own end tag </qen:{}>",
                           resource, name, name));
}

// The trimmed name must be non-empty, not "." or "..", and free of slash, backslash and NUL. The
// explicit length 3 is needed so the NUL is part of the set, since a plain literal would end
// there. The error quotes the untrimmed name.
Status checkPromptFileName(std::string_view name) {
  const std::string_view trimmed = TrimSpace(name);
  const bool valid = !trimmed.empty() && trimmed != "." && trimmed != ".." &&
                     trimmed.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
  if (valid) return {};
  return Error(fmt::format("prompt technical name {} cannot be used as a file name", Quote(name)));
}

// The end-tag check runs on the rendered block, not the raw content, so whatever the rendering
// adds is covered as well.
Status checkInstruction(const model::Instruction& instruction) {
  if (auto s = checkBlockName("instruction", instruction.TechnicalName); !s) return s;
  return checkBlockContent("instruction", instruction.TechnicalName,
                           instructionformat::RenderInstruction(instruction));
}

// Members are checked first, so a bad member is reported as an instruction error, not a profile
// error. The summary is checked with duplicate member names dropped in order, matching the block
// that will be written.
Status checkProfile(const model::InstructionProfile& profile) {
  if (auto s = checkBlockName("profile", profile.TechnicalName); !s) return s;
  for (const auto& instruction : profile.Instructions) {
    if (auto s = checkInstruction(instruction); !s) return s;
  }
  const auto names = agentsfile::uniqueNamesPreserveOrder(
      agentsfile::instructionTechnicalNames(profile.Instructions));
  return checkBlockContent("profile", profile.TechnicalName,
                           agentsfile::renderProfileSummary(names, profile));
}

using Notices = std::vector<std::string>;

// Removal never contacts the service: a manifest refusal, such as the instruction still belonging
// to a profile, returns before the document changes. Install and update read the instruction and
// key the manifest by the service's technical name; the block is upserted only after the manifest
// accepts the change.
Result<Notices> applyInstruction(APIClient& client, ProjectState& project, const Command& command,
                                 const std::string& tenantID, const std::string& token) {
  if (command.Action == kActionRemove) {
    if (auto s = project.Manifest.RemoveInstruction(command.Name); !s) return s.error();
    project.Document.RemoveBlock(command.Name);
    return Notices{};
  }
  auto instruction = client.ReadInstruction(tenantID, token, command.Name);
  if (!instruction)
    return instruction.error().Wrap(fmt::format("read instruction {}", command.Name));
  if (auto s = checkInstruction(*instruction); !s) return s.error();
  // Any action other than install is treated as update here; applyManagedCommand has already
  // limited actions to the three it knows.
  const Status changed = command.Action == kActionInstall
                             ? project.Manifest.InstallInstruction(instruction->TechnicalName)
                             : project.Manifest.UpdateInstruction(instruction->TechnicalName);
  if (!changed) return changed.error();
  project.Document.UpsertInstruction(*instruction);
  return Notices{};
}

Result<Notices> applyPrompt(APIClient& client, ProjectState& project, const Command& command,
                            const std::string& tenantID, const std::string& token) {
  // Removal needs the path stored in the manifest; the file is only staged for removal here and
  // goes away when the project is written.
  if (command.Action == kActionRemove) {
    const auto stored = project.promptRelativePath(command.Name);
    if (!stored) {
      return Error(fmt::format(
          "could not remove prompt {}. The prompt does not exist in .qen-instructions.yaml",
          command.Name));
    }
    if (auto s = project.Manifest.RemovePrompt(command.Name); !s) return s.error();
    project.stagePromptRemoval(command.Name, project.promptAbsolutePath(*stored));
    return Notices{};
  }
  // Update and install both read the prompt from the service before the manifest is consulted, so
  // an unknown name fails with the service's error first.
  auto prompt = client.ReadPrompt(tenantID, token, command.Name);
  if (!prompt) return prompt.error().Wrap(fmt::format("read prompt {}", command.Name));
  const std::string& name = prompt->TechnicalName;
  std::string path;
  // Only install derives a path from the name, so only install needs the file-name check; update
  // reuses the stored path, which may be absolute.
  if (command.Action == kActionInstall) {
    if (auto s = checkPromptFileName(name); !s) return s.error();
    path = defaultPromptRelativePath(name);
    if (auto s = project.Manifest.InstallPrompt(name, path); !s) return s.error();
  } else {
    const auto stored = project.promptRelativePath(name);
    if (!stored) {
      return Error(fmt::format(
          "could not update prompt {}. The prompt does not exist in .qen-instructions.yaml", name));
    }
    path = *stored;
    if (auto s = project.Manifest.UpdatePrompt(name, path); !s) return s.error();
  }
  // A failure here returns before anything is staged, so nothing is written.
  auto target = confinedPromptPath(project.projectDirectory(), name, path);
  if (!target) return target.error();
  project.stagePromptWrite(name, *target, prompt->Content);
  return Notices{};
}

Result<Notices> applyProfile(APIClient& client, ProjectState& project, const Command& command,
                             const std::string& tenantID, const std::string& token) {
  // RemoveProfile returns the member instructions that lost their last owner; their blocks go with
  // the profile's own block, while members still held directly or by another profile stay.
  if (command.Action == kActionRemove) {
    auto removed = project.Manifest.RemoveProfile(command.Name);
    if (!removed) return removed.error();
    project.Document.RemoveBlock(command.Name);
    for (const auto& name : *removed) project.Document.RemoveBlock(name);
    return Notices{};
  }
  auto profile = client.ReadProfile(tenantID, token, command.Name);
  if (!profile) return profile.error().Wrap(fmt::format("read profile {}", command.Name));
  if (auto s = checkProfile(*profile); !s) return s.error();
  // Install yields only notices, such as a skipped member already installed elsewhere; update also
  // yields the instructions that dropped out of every owner.
  agentsfile::ProfileSync sync;
  if (command.Action == kActionInstall) {
    auto notices = project.Manifest.InstallProfile(*profile);
    if (!notices) return notices.error();
    sync.Notices = std::move(*notices);
  } else {
    auto updated = project.Manifest.UpdateProfile(*profile);
    if (!updated) return updated.error();
    sync = std::move(*updated);
  }
  // The profile block and every member block are upserted before orphaned blocks are removed.
  project.Document.UpsertProfile(*profile);
  for (const auto& instruction : profile->Instructions)
    project.Document.UpsertInstruction(instruction);
  for (const auto& name : sync.Removed) project.Document.RemoveBlock(name);
  return std::move(sync.Notices);
}

// Accepts only the three managed action names; anything else ends in "unsupported command".
bool isManagedAction(std::string_view action) {
  return action == kActionInstall || action == kActionUpdate || action == kActionRemove;
}

}  // namespace

// app.err is passed as the wait-notice writer, so any notice of waiting for the project lock goes
// to the error stream, not to the command's output.
Status runManagedCommand(Application& app, const Command& command) {
  return runAuthenticatedCommand(app, command,
                                 [&command, &app](BufferedReader& in, const Terminal& out,
                                                  const std::string& token, APIClient& client) {
                                   return executeCommand(command, in, out, token, client, &app.err);
                                 });
}

Status executeCommand(const Command& command, BufferedReader& in, const Terminal& out,
                      const std::string& token, APIClient& client, Writer* waitNotices) {
  // The tenant is chosen before the project is loaded, so a missing project fails only after the
  // tenant prompt. command.Tenant lets a flag or environment value choose instead of asking.
  auto tenants = client.ListTenants(token);
  if (!tenants) return tenants.error().Wrap("list accessible tenants");
  auto tenant = chooseTenant(*tenants, in, out, command.Tenant);
  if (!tenant) return tenant.error();
  ProjectAccess access;
  access.Mode = platform::LockMode::Exclusive;
  access.WaitNotices = waitNotices;
  // Only install may start a project from nothing; update and remove on a directory without
  // AGENTS.md fail here.
  auto project = loadProjectState(command.AgentsFile, command.Action == kActionInstall, access);
  if (!project) return project.error();
  // The bulk path does its own applying and writing, so its status is returned as is.
  if (command.All)
    return executeBulkUpdate(command, out, client, tenant->ID.String(), token, *project);
  auto notices = applyManagedCommand(client, *project, command, tenant->ID.String(), token);
  if (!notices) return notices.error();
  // A dry run plans the write from the same changed state but writes nothing; the lock is released
  // when project goes out of scope.
  if (command.DryRun) {
    auto plan = planProjectWrite(*project);
    if (!plan) return plan.error();
    return writeDryRun(out, *plan, *notices);
  }
  if (auto s = writeProjectState(*project); !s) return s;
  // The lock is released right after the write, so printing notices and the success line does not
  // hold it.
  project->Lock.reset();
  for (const auto& notice : *notices) {
    if (auto s = writeStyledLine(out, Style::Warning, notice); !s) return s;
  }
  return writeStyledLine(out, Style::Success, managedCommandSuccessMessage(*project, command));
}

// Falls through to "unsupported command" for an unknown action or for a managed action on an
// unknown resource.
Result<std::vector<std::string>> applyManagedCommand(APIClient& client, ProjectState& project,
                                                     const Command& command,
                                                     const std::string& tenantID,
                                                     const std::string& token) {
  if (isManagedAction(command.Action)) {
    if (command.Resource == kResourceInstruction)
      return applyInstruction(client, project, command, tenantID, token);
    if (command.Resource == kResourcePrompt)
      return applyPrompt(client, project, command, tenantID, token);
    if (command.Resource == kResourceProfile)
      return applyProfile(client, project, command, tenantID, token);
  }
  return Error("unsupported command");
}

std::string managedCommandSuccessMessage(const ProjectState& project, const Command& command) {
  return managedCommandResultLine(project, command, verbForAction(command.Action));
}

// Prompts name their file, with "from" on removal and "in" otherwise; example: "Removed prompt
// review from .qen-prompts/review.md." Other resources name the agents file as given on the
// command.
std::string managedCommandResultLine(const ProjectState& project, const Command& command,
                                     std::string_view verb) {
  if (command.Resource == kResourcePrompt) {
    const std::string path = project.displayPromptPath(command.Name);
    if (command.Action == kActionRemove) {
      return fmt::format("{} {} {} from {}.", verb, command.Resource, command.Name, path);
    }
    return fmt::format("{} {} {} in {}.", verb, command.Resource, command.Name, path);
  }
  return fmt::format("{} {} {} in {}.", verb, command.Resource, command.Name, command.AgentsFile);
}

// Callers pass the result to managedCommandResultLine as its verb.
std::string verbForAction(std::string_view action) {
  if (action == kActionInstall) return "Installed";
  if (action == kActionUpdate) return "Updated";
  if (action == kActionRemove) return "Removed";
  return "";
}

}  // namespace qen::qencli
