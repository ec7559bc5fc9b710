/*
 * Installs, updates and removes instruction profiles on a Manifest while keeping each instruction
 * entry's list of owning profiles in step with the profiles that name it. Every public operation
 * validates first. Install and update then rewrite the profile entry and call
 * syncProfileInstructions, while remove erases it and calls releaseInstructions, and both paths
 * end with another validation. Sync creates entries for new names, adds the profile as an owner of
 * existing ones, and releases names the old list had and the new one lacks. An entry that is
 * neither direct nor owned by any profile is deleted and its name reported.
 */
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "internal/agentsfile/block_content.h"
#include "internal/agentsfile/manifest.h"
#include "internal/agentsfile/names.h"
#include "internal/base/text.h"

namespace qen::agentsfile {
namespace {

// Exact-name index of the instruction entries, so that a profile with many instructions
// costs one hash lookup per instruction instead of a scan of the manifest.
std::unordered_map<std::string, std::size_t> indexByName(
    const std::vector<ManifestInstruction>& instructions) {
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(instructions.size());
  for (std::size_t i = 0; i < instructions.size(); ++i) index.emplace(instructions[i].Name, i);
  return index;
}

// Takes `profileName` out of the entries named in `names`; entries left without an owner are
// deleted and their names returned, cleaned, in the order of `names`.
std::vector<std::string> releaseInstructions(std::vector<ManifestInstruction>& instructions,
                                             const std::vector<std::string>& names,
                                             std::string_view profileName) {
  const std::unordered_map<std::string, std::size_t> index = indexByName(instructions);
  std::vector<bool> orphaned(instructions.size(), false);
  std::vector<std::string> removed;
  for (const std::string& name : names) {
    const auto it = index.find(name);
    // The orphan flag skips a name repeated in `names` after its entry is already marked for
    // deletion.
    if (it == index.end() || orphaned[it->second]) continue;
    ManifestInstruction& entry = instructions[it->second];
    // removeName also trims, deduplicates and sorts the owners left behind; a direct entry is kept
    // even when this empties them.
    entry.Profiles = removeName(entry.Profiles, profileName);
    if (!entry.Direct && entry.Profiles.empty()) {
      removed.push_back(name);
      orphaned[it->second] = true;
    }
  }
  // Deletion waits until the loop ends because the index holds positions that compaction shifts;
  // the pass keeps the survivors in their order.
  if (!removed.empty()) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < instructions.size(); ++i) {
      if (orphaned[i]) continue;
      if (kept != i) instructions[kept] = std::move(instructions[i]);
      ++kept;
    }
    instructions.resize(kept);
  }
  return uniqueNamesPreserveOrder(removed);
}

Error profileMissing(std::string_view verb, std::string_view name) {
  return Error(fmt::format(
      "could not {} profile {}. The profile does not exist in .qen-instructions.yaml", verb, name));
}

}  // namespace

Result<std::vector<std::string>> Manifest::InstallProfile(
    const model::InstructionProfile& profile) {
  if (qen::Status valid = validate(); !valid) return valid.error();
  const std::string& name = profile.TechnicalName;
  if (findInstruction(name) != nullptr) {
    return Error(fmt::format(
        "could not install profile {}. An instruction with the same name already exists in "
        ".qen-instructions.yaml",
        name));
  }
  if (findProfile(name) != nullptr) {
    return Error(fmt::format(
        "could not install profile {}. The profile already exists in .qen-instructions.yaml",
        name));
  }
  // The stored profile name is trimmed and its instruction list cleaned in the given order, while
  // the lookups above used the name as given.
  Profiles.push_back(
      ManifestProfile{std::string(TrimSpace(name)),
                      uniqueNamesPreserveOrder(instructionTechnicalNames(profile.Instructions))});
  // With no old names nothing is released, so only the notices are returned.
  Result<ProfileSync> sync = syncProfileInstructions(name, profile.Instructions, {});
  if (!sync) return sync.error();
  return std::move(sync->Notices);
}

Result<ProfileSync> Manifest::UpdateProfile(const model::InstructionProfile& profile) {
  if (qen::Status valid = validate(); !valid) return valid.error();
  const std::string& name = profile.TechnicalName;
  ManifestProfile* existing = findProfile(name);
  if (existing == nullptr) return profileMissing("update", name);
  // The old list is moved out before the entry is overwritten, so the sync can release the names
  // the update dropped.
  std::vector<std::string> oldNames = std::move(existing->Instructions);
  *existing =
      ManifestProfile{std::string(TrimSpace(name)),
                      uniqueNamesPreserveOrder(instructionTechnicalNames(profile.Instructions))};
  return syncProfileInstructions(name, profile.Instructions, oldNames);
}

Result<std::vector<std::string>> Manifest::RemoveProfile(std::string_view nameArg) {
  const std::string name(nameArg);  // validate may rewrite the text a view points into
  if (qen::Status valid = validate(); !valid) return valid.error();
  ManifestProfile* existing = findProfile(name);
  if (existing == nullptr) return profileMissing("remove", name);
  const std::vector<std::string> names = std::move(existing->Instructions);
  // Converts the pointer from findProfile into an iterator; `names` was moved out first because
  // the erase invalidates `existing`.
  Profiles.erase(Profiles.begin() + (existing - Profiles.data()));
  // Release walks the profile's own list, so removed names come back in profile order.
  std::vector<std::string> removed = releaseInstructions(Instructions, names, name);
  if (qen::Status valid = validate(); !valid) return valid.error();
  return removed;
}

Result<ProfileSync> Manifest::syncProfileInstructions(
    std::string_view profileName, const std::vector<model::Instruction>& instructions,
    const std::vector<std::string>& oldNames) {
  ProfileSync sync;
  std::unordered_map<std::string, std::size_t> index = indexByName(Instructions);
  // Only the first instruction for each trimmed name is handled and blank names are skipped, but
  // the lookup itself uses the untrimmed name.
  for (const model::Instruction* instruction : detail::uniqueInstructionsByName(instructions)) {
    const std::string& name = instruction->TechnicalName;
    const auto found = index.find(name);
    if (found == index.end()) {
      index.emplace(name, Instructions.size());
      // A new entry is not direct and has this profile as its only owner; push_back leaves the
      // indexed positions valid.
      Instructions.push_back(ManifestInstruction{name, false, {std::string(profileName)}});
      continue;
    }
    ManifestInstruction& entry = Instructions[found->second];
    // A notice is written only when the profile is not yet an owner, so updating with the same
    // list produces none; it describes the owners as they were before addName adds this profile.
    if (std::find(entry.Profiles.begin(), entry.Profiles.end(), profileName) ==
        entry.Profiles.end()) {
      sync.Notices.push_back(fmt::format(
          "Skipped instruction {} for profile {}. This instruction was already installed {}.", name,
          profileName, detail::describeExistingOwnership(entry.Direct, entry.Profiles)));
    }
    entry.Profiles = addName(entry.Profiles, profileName);
  }

  const std::vector<std::string> newNames =
      uniqueNamesPreserveOrder(instructionTechnicalNames(instructions));
  // Release runs after the additions, so a name still in the new list is kept; old {mine, shared,
  // kept} with new {kept} releases mine and shared from this profile.
  sync.Removed = releaseInstructions(Instructions, diffNames(oldNames, newNames), profileName);

  if (qen::Status valid = validate(); !valid) return valid.error();
  return sync;
}

namespace detail {

std::string describeExistingOwnership(bool direct, const std::vector<std::string>& profiles) {
  std::string profilePart;
  if (profiles.size() == 1) {
    profilePart = "by profile " + profiles.front();
  } else if (profiles.size() > 1) {
    profilePart = "by profiles " + joinNames(profiles);
  }
  // Without the direct flag and with no profiles the result is an empty string.
  if (!direct) return profilePart;
  return profilePart.empty() ? "directly" : "directly and " + profilePart;
}

std::vector<const model::Instruction*> uniqueInstructionsByName(
    const std::vector<model::Instruction>& instructions) {
  std::vector<const model::Instruction*> kept;
  std::unordered_set<std::string_view> seen;
  for (const model::Instruction& instruction : instructions) {
    const std::string_view name = TrimSpace(instruction.TechnicalName);
    if (!name.empty() && seen.insert(name).second) kept.push_back(&instruction);
  }
  return kept;
}

}  // namespace detail
}  // namespace qen::agentsfile
