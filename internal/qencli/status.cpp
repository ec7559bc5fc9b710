/*
 * Carries out `qen status`. runStatusCommand loads the project state, asks its manifest for a
 * status, and then writes either one JSON document or a heading line followed by the Profiles,
 * Instructions and Prompts sections. Each section is "- none" or a two-column table. Every write
 * returns a Status, and the first failure ends the output. JSONWriter builds the JSON text piece
 * by piece, tracking nesting depth and whether the current container already holds a member, which
 * decides commas and indentation.
 */
#include "internal/qencli/status.h"

#include <fmt/format.h>

#include "internal/base/text.h"
#include "internal/model/json_codec.h"
#include "internal/qencli/project_state.h"

namespace qen::qencli {

namespace {

// A section body: "- none" for an empty list, otherwise a two-column table.
template <typename Item, typename CellsFn>
Status writeSection(const Terminal& out, const std::vector<Item>& items, const char* first,
                    const char* second, CellsFn cells) {
  // An empty list gets a muted "- none" line instead of a table with only a header.
  if (items.empty()) return writeStyledLine(out, Style::Muted, "- none");
  // renderTable returns the finished table text, written with one writeLine.
  const std::string table = renderTable(out, [&](Table& t) {
    t.AddColumn(first);
    t.AddColumn(second);
    for (const auto& item : items) t.AddRow(cells(item));
  });
  return writeLine(out.out(), table);
}

// Two-space indented JSON, written by hand so the keys keep the order scripts see documented.
class JSONWriter {
 public:
  // The JSON so far; complete once the outermost close has run.
  std::string text;

  // Resetting first_ keeps the first member of the new container free of a leading comma.
  void open(char bracket) {
    text += bracket;
    ++depth_;
    first_ = true;
  }
  // A container with no members closes on the same line: open('[') then close(']') gives "[]".
  // Otherwise depth_ drops first, so the bracket goes on a new line at the outer indent.
  void close(char bracket) {
    --depth_;
    if (!first_) newline();
    text += bracket;
    first_ = false;
  }
  // Starts a member and writes its quoted name; the caller must write the value right after.
  void key(std::string_view name) {
    item();
    model::WriteJSON(text, name);
    text += ": ";
  }
  // Puts a comma before every member but the first, then starts a new line at the current depth.
  void item() {
    if (!first_) text += ',';
    newline();
    first_ = false;
  }
  // WriteJSON writes the value quoted and escaped; the name re"view comes out as "re\"view".
  void string(std::string_view value) { model::WriteJSON(text, value); }
  void boolean(bool value) { text += value ? "true" : "false"; }
  void strings(const std::vector<std::string>& values) {
    open('[');
    for (const auto& value : values) {
      item();
      string(value);
    }
    close(']');
  }
  // An object in a list; fill writes its members.
  template <typename Fill>
  void object(Fill fill) {
    open('{');
    fill();
    close('}');
  }

 private:
  // Indents two spaces per level, so depth 2 gives four spaces.
  void newline() {
    text += '\n';
    text.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }
  int depth_ = 0;
  bool first_ = true;
};

// Keys come out in a fixed order: agentsFile, manifestFile, profiles, instructions, prompts. The
// trailing newline ends the document.
std::string renderStatusJSON(const ProjectState& project,
                             const agentsfile::ManifestStatus& status) {
  JSONWriter w;
  w.object([&] {
    w.key("agentsFile");
    w.string(project.AgentsFile);
    w.key("manifestFile");
    w.string(project.ManifestFile);
    w.key("profiles");
    // Arrays of objects are opened by hand, with item() before each object to place the comma and
    // line break.
    w.open('[');
    for (const auto& profile : status.Profiles) {
      w.item();
      w.object([&] {
        w.key("name");
        w.string(profile.Name);
        w.key("instructions");
        w.strings(profile.Instructions);
      });
    }
    w.close(']');
    w.key("instructions");
    w.open('[');
    for (const auto& instruction : status.Instructions) {
      w.item();
      w.object([&] {
        w.key("name");
        w.string(instruction.Name);
        w.key("direct");
        w.boolean(instruction.Direct);
        w.key("profiles");
        w.strings(instruction.Profiles);
      });
    }
    w.close(']');
    w.key("prompts");
    w.open('[');
    for (const auto& prompt : status.Prompts) {
      w.item();
      w.object([&] {
        w.key("name");
        w.string(prompt.Name);
        w.key("path");
        w.string(prompt.Path);
      });
    }
    w.close(']');
  });
  return w.text + "\n";
}

// The newline before every heading leaves a blank line between sections.
Status writeHeading(const Terminal& out, std::string_view heading) {
  if (auto s = writeString(out.out(), "\n"); !s) return s;
  return writeStyledLine(out, Style::Info, heading);
}

}  // namespace

Status runStatusCommand(const Command& command, const Terminal& out, Writer* waitNotices) {
  ProjectAccess access;
  access.WaitNotices = waitNotices;
  // Load failures return before anything is written, so a broken project prints nothing.
  auto project = loadProjectState(command.AgentsFile, false, access);
  if (!project) return project.error();
  auto status = project->Manifest.Status();
  if (!status) return status.error();
  // With --json only the document is written, with no heading.
  if (command.JSON) return writeString(out.out(), renderStatusJSON(*project, *status));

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
                        // A profile without instructions shows an em dash in its cell.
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

// An instruction that is direct and has profiles p1 and p2 gives "direct; profiles: p1, p2".
std::string describeInstructionStatus(const agentsfile::InstalledInstruction& instruction) {
  const std::string profiles = Join(instruction.Profiles, ", ");
  if (!instruction.Direct) return "profiles: " + profiles;
  if (instruction.Profiles.empty()) return "direct";
  return "direct; profiles: " + profiles;
}

}  // namespace qen::qencli
