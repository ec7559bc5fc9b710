/*
 * Changes a Manifest's instruction and prompt lists. Each operation copies its arguments, runs
 * validate first and returns its error unchanged, then looks the name up and refuses conflicts
 * with an error message. Otherwise it changes the lists and returns validate's verdict on the
 * result; UpdateInstruction changes nothing and only reports success. Instructions listed by a
 * profile cannot be installed, updated or removed here, and a prompt path may not be shared with
 * another prompt.
 */
#include <fmt/format.h>

#include <algorithm>

#include "internal/agentsfile/manifest.h"
#include "internal/agentsfile/names.h"
#include "internal/base/text.h"

namespace qen::agentsfile {
namespace {

// Message for an instruction that some profile lists, naming all those profiles through joinNames;
// verb is install, update or remove.
Error partOfProfile(std::string_view verb, std::string_view name,
                    const ManifestInstruction& instruction) {
  return Error(fmt::format("could not {} instruction {}. The instruction is part of profile {}",
                           verb, name, joinNames(instruction.Profiles)));
}

// entry must point into entries; its offset from data() is the index to erase. Later elements
// shift down, so any other pointer into the vector is stale afterwards.
template <typename Entry>
void erase(std::vector<Entry>& entries, const Entry* entry) {
  entries.erase(entries.begin() + (entry - entries.data()));
}

}  // namespace

qen::Status Manifest::InstallInstruction(std::string_view nameArg) {
  const std::string name(nameArg);  // validate may rewrite the text a view points into
  if (qen::Status valid = validate(); !valid) return valid;
  // A name shared with a profile is refused before the instruction lookup.
  if (findProfile(name) != nullptr) {
    return Error(fmt::format(
        "could not install instruction {}. A profile with the same name already exists in "
        ".qen-instructions.yaml",
        name));
  }
  // An existing instruction is refused either way; the message tells whether a profile lists it or
  // it is already direct.
  if (const ManifestInstruction* existing = findInstruction(name)) {
    if (!existing->Profiles.empty()) return partOfProfile("install", name, *existing);
    return Error(fmt::format(
        "could not install instruction {}. The instruction is already installed directly", name));
  }
  // The new entry is direct, has no profiles and has its name trimmed of surrounding space; the
  // final validate judges the whole list with it.
  Instructions.push_back(ManifestInstruction{std::string(TrimSpace(name)), true, {}});
  return validate();
}

qen::Status Manifest::UpdateInstruction(std::string_view nameArg) {
  const std::string name(nameArg);  // validate may rewrite the text a view points into
  if (qen::Status valid = validate(); !valid) return valid;
  const ManifestInstruction* existing = findInstruction(name);
  if (existing == nullptr) {
    return Error(fmt::format(
        "could not update instruction {}. The instruction does not exist in .qen-instructions.yaml",
        name));
  }
  // Success changes nothing: an update only checks that the instruction exists and is not listed
  // by a profile.
  if (!existing->Profiles.empty()) return partOfProfile("update", name, *existing);
  return {};
}

qen::Status Manifest::RemoveInstruction(std::string_view nameArg) {
  const std::string name(nameArg);  // validate may rewrite the text a view points into
  if (qen::Status valid = validate(); !valid) return valid;
  const ManifestInstruction* existing = findInstruction(name);
  if (existing == nullptr) {
    return Error(fmt::format(
        "could not remove instruction {}. The instruction does not exist in .qen-instructions.yaml",
        name));
  }
  if (!existing->Profiles.empty()) return partOfProfile("remove", name, *existing);
  // existing points into Instructions, as erase needs, and is not used after the erase.
  erase(Instructions, existing);
  return validate();
}

qen::Status Manifest::InstallPrompt(std::string_view nameArg, std::string_view pathArg) {
  // Both arguments are copied into strings before validate runs, as in the other operations.
  const std::string name(nameArg), path(pathArg);
  if (qen::Status valid = validate(); !valid) return valid;
  if (findPrompt(name) != nullptr) {
    return Error(fmt::format(
        "could not install prompt {}. The prompt already exists in .qen-instructions.yaml", name));
  }
  // The normalized path is what gets stored and what the conflict message shows.
  std::string normalized = normalizePromptPath(path);
  if (const ManifestPrompt* other = findPromptByPath(path)) {
    return Error(fmt::format("could not install prompt {}. Prompt path {} is already used by {}",
                             name, normalized, other->Name));
  }
  Prompts.push_back(ManifestPrompt{std::string(TrimSpace(name)), std::move(normalized)});
  return validate();
}

qen::Status Manifest::UpdatePrompt(std::string_view nameArg, std::string_view pathArg) {
  const std::string name(nameArg), path(pathArg);
  if (qen::Status valid = validate(); !valid) return valid;
  ManifestPrompt* existing = findPrompt(name);
  if (existing == nullptr) {
    return Error(fmt::format(
        "could not update prompt {}. The prompt does not exist in .qen-instructions.yaml", name));
  }
  std::string normalized = normalizePromptPath(path);
  // The prompt's own entry is no conflict, so an update may keep its current path.
  if (const ManifestPrompt* other = findPromptByPath(path); other != nullptr && other != existing) {
    return Error(fmt::format("could not update prompt {}. Prompt path {} is already used by {}",
                             name, normalized, other->Name));
  }
  *existing = ManifestPrompt{std::string(TrimSpace(name)), std::move(normalized)};
  // The entry was replaced in place with the trimmed name and normalized path; validate now checks
  // the changed lists.
  return validate();
}

qen::Status Manifest::RemovePrompt(std::string_view nameArg) {
  const std::string name(nameArg);  // validate may rewrite the text a view points into
  if (qen::Status valid = validate(); !valid) return valid;
  const ManifestPrompt* existing = findPrompt(name);
  if (existing == nullptr) {
    return Error(fmt::format(
        "could not remove prompt {}. The prompt does not exist in .qen-instructions.yaml", name));
  }
  // existing points into Prompts and is not used after the erase.
  erase(Prompts, existing);
  return validate();
}

}  // namespace qen::agentsfile
