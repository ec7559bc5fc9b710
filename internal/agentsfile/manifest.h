#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/model/records.h"

// The manifest .qen-instructions.yaml: what qen installed in a project and who owns each
// instruction (the user directly, installed profiles, or both).
namespace qen::agentsfile {

inline constexpr std::int64_t kManifestVersion = 1;

struct ManifestInstruction {
  std::string Name;
  bool Direct = false;
  // The installed profiles that include this instruction.
  std::vector<std::string> Profiles;
  friend bool operator==(const ManifestInstruction&, const ManifestInstruction&) = default;
};

struct ManifestProfile {
  std::string Name;
  // In the order the service gave them.
  std::vector<std::string> Instructions;
  friend bool operator==(const ManifestProfile&, const ManifestProfile&) = default;
};

struct ManifestPrompt {
  std::string Name;
  // Relative to the directory of AGENTS.md, or absolute.
  std::string Path;
  friend bool operator==(const ManifestPrompt&, const ManifestPrompt&) = default;
};

struct InstalledProfile {
  std::string Name;
  std::vector<std::string> Instructions;
  friend bool operator==(const InstalledProfile&, const InstalledProfile&) = default;
};

struct InstalledInstruction {
  std::string Name;
  bool Direct = false;
  std::vector<std::string> Profiles;
  friend bool operator==(const InstalledInstruction&, const InstalledInstruction&) = default;
};

struct InstalledPrompt {
  std::string Name;
  std::string Path;
  friend bool operator==(const InstalledPrompt&, const InstalledPrompt&) = default;
};

// What is installed, for the status report.
struct ManifestStatus {
  std::vector<InstalledProfile> Profiles;
  std::vector<InstalledInstruction> Instructions;
  std::vector<InstalledPrompt> Prompts;
  friend bool operator==(const ManifestStatus&, const ManifestStatus&) = default;
};

// What a profile change did to the instruction entries.
struct ProfileSync {
  // One line per instruction that was installed before the profile took it over.
  std::vector<std::string> Notices;
  // Instruction entries that lost their last owner; their blocks must go too.
  std::vector<std::string> Removed;
  friend bool operator==(const ProfileSync&, const ProfileSync&) = default;
};

// Every operation validates first (which trims names and sorts the entries), looks names up
// exactly as passed, refuses or changes, and validates again after a change. A refusal
// leaves the manifest normalised but otherwise unchanged.
struct Manifest {
  std::int64_t Version = kManifestVersion;
  std::vector<ManifestInstruction> Instructions;
  std::vector<ManifestProfile> Profiles;
  std::vector<ManifestPrompt> Prompts;

  // The text to write; validates a copy and leaves this manifest as it is.
  [[nodiscard]] Result<std::string> Render() const;
  // The text to write, for a manifest already known to be valid and normalised (one equal to
  // a manifest just read, for instance); nothing is checked.
  [[nodiscard]] std::string RenderValid() const;
  // Validates (and so normalises) this manifest first.
  Result<ManifestStatus> Status();
  [[nodiscard]] std::vector<InstalledPrompt> ListPrompts() const;
  // The instruction and profile names, sorted: exactly the blocks AGENTS.md must hold.
  [[nodiscard]] std::vector<std::string> ManagedBlockNames() const;

  qen::Status InstallInstruction(std::string_view name);
  qen::Status UpdateInstruction(std::string_view name);
  qen::Status RemoveInstruction(std::string_view name);
  qen::Status InstallPrompt(std::string_view name, std::string_view path);
  qen::Status UpdatePrompt(std::string_view name, std::string_view path);
  qen::Status RemovePrompt(std::string_view name);

  // The notices of the instructions the profile took over.
  Result<std::vector<std::string>> InstallProfile(const model::InstructionProfile& profile);
  Result<ProfileSync> UpdateProfile(const model::InstructionProfile& profile);
  // The names of the instruction entries deleted with the profile.
  Result<std::vector<std::string>> RemoveProfile(std::string_view name);

  // Takes ownership of the profile's instructions and releases those among `oldNames` it no
  // longer includes; validates at the end.
  Result<ProfileSync> syncProfileInstructions(std::string_view profileName,
                                              const std::vector<model::Instruction>& instructions,
                                              const std::vector<std::string>& oldNames);

  // Normalises, then checks the rules; the first broken rule is the error.
  qen::Status validate();
  // Trims names, cleans name lists and prompt paths, sorts the entries by name.
  void normalize();
  // Whether normalize would leave this manifest exactly as it is.
  [[nodiscard]] bool isNormalized() const;
  // The rules of validate, for a manifest that isNormalized.
  [[nodiscard]] qen::Status validateNormalized() const;
  [[nodiscard]] Manifest clone() const { return *this; }

  ManifestInstruction* findInstruction(std::string_view name);
  ManifestProfile* findProfile(std::string_view name);
  ManifestPrompt* findPrompt(std::string_view name);
  // The first prompt whose stored path equals normalizePromptPath(path).
  ManifestPrompt* findPromptByPath(std::string_view path);
  [[nodiscard]] const ManifestInstruction* findInstruction(std::string_view name) const;
  [[nodiscard]] const ManifestProfile* findProfile(std::string_view name) const;
  [[nodiscard]] const ManifestPrompt* findPrompt(std::string_view name) const;
  [[nodiscard]] const ManifestPrompt* findPromptByPath(std::string_view path) const;

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

Manifest NewManifest();
// Empty or blank content is a new manifest; anything else is read and validated.
Result<Manifest> ParseManifest(std::string_view content);

// Trimmed and lexically cleaned, again until that changes nothing; a blank path stays empty.
std::string normalizePromptPath(std::string_view path);

namespace detail {

// "directly", "by profile P", "by profiles P, Q", "directly and by profile P", ...
std::string describeExistingOwnership(bool direct, const std::vector<std::string>& profiles);
// The first instruction of each trimmed, non-blank technical name, in order and unchanged.
std::vector<const model::Instruction*> uniqueInstructionsByName(
    const std::vector<model::Instruction>& instructions);

}  // namespace detail

}  // namespace qen::agentsfile
