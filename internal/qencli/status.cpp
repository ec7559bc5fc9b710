#include "internal/qencli/status.h"

#include <fmt/format.h>

#include "internal/base/text.h"
#include "internal/qencli/project_state.h"

namespace qen::qencli {

namespace {

// A section body: "- none" for an empty list, otherwise a two-column table.
template <typename Item, typename CellsFn>
Status writeSection(const Terminal& out, const std::vector<Item>& items, const char* first,
                    const char* second, CellsFn cells) {
  if (items.empty()) return writeStyledLine(out, Style::Muted, "- none");
  const std::string table = renderTable(out, [&](Table& t) {
    t.AddColumn(first);
    t.AddColumn(second);
    for (const auto& item : items) t.AddRow(cells(item));
  });
  return writeLine(out.out(), table);
}

Status writeHeading(const Terminal& out, std::string_view heading) {
  if (auto s = writeString(out.out(), "\n"); !s) return s;
  return writeStyledLine(out, Style::Info, heading);
}

}  // namespace

Status runStatusCommand(const Command& command, const Terminal& out, Writer* waitNotices) {
  ProjectAccess access;
  access.WaitNotices = waitNotices;
  auto project = loadProjectState(command.AgentsFile, false, access);
  if (!project) return project.error();
  auto status = project->Manifest.Status();
  if (!status) return status.error();

  if (auto s = writeString(out.out(), fmt::format("AGENTS status for {}\n", command.AgentsFile));
      !s)
    return s;
  if (auto s = writeHeading(out, "Profiles"); !s) return s;
  if (auto s = writeStatusProfiles(out, status->Profiles); !s) return s;
  if (auto s = writeHeading(out, "Instructions"); !s) return s;
  if (auto s = writeStatusInstructions(out, status->Instructions); !s) return s;
  if (auto s = writeHeading(out, "Prompts"); !s) return s;
  return writeStatusPrompts(out, status->Prompts);
}

Status writeStatusProfiles(const Terminal& out,
                           const std::vector<agentsfile::InstalledProfile>& profiles) {
  return writeSection(out, profiles, "Profile", "Instructions",
                      [](const agentsfile::InstalledProfile& p) {
                        return std::vector<std::string>{
                            p.Name, p.Instructions.empty() ? "\u2014" : Join(p.Instructions, ", ")};
                      });
}

Status writeStatusInstructions(const Terminal& out,
                               const std::vector<agentsfile::InstalledInstruction>& instructions) {
  return writeSection(out, instructions, "Instruction", "Source",
                      [](const agentsfile::InstalledInstruction& i) {
                        return std::vector<std::string>{i.Name, describeInstructionStatus(i)};
                      });
}

Status writeStatusPrompts(const Terminal& out,
                          const std::vector<agentsfile::InstalledPrompt>& prompts) {
  return writeSection(out, prompts, "Prompt", "Path", [](const agentsfile::InstalledPrompt& p) {
    return std::vector<std::string>{p.Name, p.Path};
  });
}

std::string describeInstructionStatus(const agentsfile::InstalledInstruction& instruction) {
  const std::string profiles = Join(instruction.Profiles, ", ");
  if (!instruction.Direct) return "profiles: " + profiles;
  if (instruction.Profiles.empty()) return "direct";
  return "direct; profiles: " + profiles;
}

}  // namespace qen::qencli
