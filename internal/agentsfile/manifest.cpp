#include "internal/agentsfile/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "internal/agentsfile/names.h"
#include "internal/base/text.h"
#include "internal/platform/path.h"

namespace qen::agentsfile {
namespace {

template <typename Entry>
void sortByName(std::vector<Entry>& entries) {
  // Stable, so that which of two equal names is reported first does not vary.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
}

// The entry of that name in entries sorted by name.
template <typename Entry>
const Entry* findSorted(const std::vector<Entry>& entries, std::string_view name) {
  const auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                   [](const Entry& e, std::string_view n) { return e.Name < n; });
  return it != entries.end() && it->Name == name ? &*it : nullptr;
}

// Works on const and mutable lists alike.
template <typename Entries>
auto* findLinear(Entries& entries, std::string_view name) {
  const auto it =
      std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.Name == name; });
  return it == entries.end() ? nullptr : &*it;
}

template <typename Prompts>
auto* findByPath(Prompts& prompts, std::string_view normalizedPath) {
  const auto it = std::find_if(prompts.begin(), prompts.end(),
                               [&](const auto& p) { return p.Path == normalizedPath; });
  return it == prompts.end() ? nullptr : &*it;
}

template <typename Names>
bool sortedContains(const Names& sorted, std::string_view name) {
  return std::binary_search(sorted.begin(), sorted.end(), name, std::less<>());
}

qen::Status validateInstructions(const std::vector<ManifestInstruction>& instructions) {
  const ManifestInstruction* previous = nullptr;
  for (const ManifestInstruction& instruction : instructions) {
    if (instruction.Name.empty()) return Error("manifest instruction name is required");
    // Sorted by name, so a name seen before is the name of the entry just before.
    if (previous != nullptr && previous->Name == instruction.Name) {
      return Error(fmt::format("duplicate manifest instruction {}", instruction.Name));
    }
    if (!instruction.Direct && instruction.Profiles.empty()) {
      return Error(
          fmt::format("manifest instruction {} must be direct or owned by at least one profile",
                      instruction.Name));
    }
    previous = &instruction;
  }
  return {};
}

qen::Status validateProfiles(const std::vector<ManifestProfile>& profiles,
                             const std::vector<ManifestInstruction>& instructions) {
  const ManifestProfile* previous = nullptr;
  for (const ManifestProfile& profile : profiles) {
    if (profile.Name.empty()) return Error("manifest profile name is required");
    if (previous != nullptr && previous->Name == profile.Name) {
      return Error(fmt::format("duplicate manifest profile {}", profile.Name));
    }
    if (findSorted(instructions, profile.Name) != nullptr) {
      return Error(fmt::format(
          "manifest resource name {} is used by both an instruction and a profile", profile.Name));
    }
    previous = &profile;
  }
  return {};
}

qen::Status validatePrompts(const std::vector<ManifestPrompt>& prompts) {
  std::unordered_map<std::string_view, std::string_view> nameByPath;
  const ManifestPrompt* previous = nullptr;
  for (const ManifestPrompt& prompt : prompts) {
    if (prompt.Name.empty()) return Error("manifest prompt name is required");
    if (prompt.Path.empty()) {
      return Error(fmt::format("manifest prompt {} path is required", prompt.Name));
    }
    if (previous != nullptr && previous->Name == prompt.Name) {
      return Error(fmt::format("duplicate manifest prompt {}", prompt.Name));
    }
    const auto [it, inserted] = nameByPath.emplace(prompt.Path, prompt.Name);
    if (!inserted) {
      return Error(fmt::format("manifest prompt path {} is used by both {} and {}", prompt.Path,
                               it->second, prompt.Name));
    }
    previous = &prompt;
  }
  return {};
}

// The first entry at or after from whose name is not less than name, in entries sorted by name.
// It steps out from `from` in doubling strides, so names looked up in ascending order cost about
// the logarithm of the distance between them rather than of the whole list.
template <typename Entry>
typename std::vector<Entry>::const_iterator findSortedFrom(
    const std::vector<Entry>& entries, typename std::vector<Entry>::const_iterator from,
    std::string_view name) {
  auto low = from;
  auto high = from;
  std::ptrdiff_t stride = 1;
  while (high != entries.end() && std::string_view(high->Name) < name) {
    low = high + 1;
    if (entries.end() - high <= stride) {
      high = entries.end();
      break;
    }
    high += stride;
    stride *= 2;
  }
  return std::lower_bound(low, high, name,
                          [](const Entry& e, std::string_view n) { return e.Name < n; });
}

// Whether both directions of ownership agree, for a manifest whose names are unique in every
// list and whose instructions list their profiles sorted. Every (profile, instruction) pair a
// profile lists is found among the instructions' own pairs; with both sides free of repeats,
// equal counts then make them the same pairs. False only means validateOwnership has to find
// the error.
bool ownershipAgrees(const std::vector<ManifestInstruction>& instructions,
                     const std::vector<ManifestProfile>& profiles) {
  std::size_t instructionPairs = 0;
  for (const ManifestInstruction& instruction : instructions) {
    instructionPairs += instruction.Profiles.size();
  }
  std::size_t profilePairs = 0;
  for (const ManifestProfile& profile : profiles) {
    profilePairs += profile.Instructions.size();
    auto from = instructions.begin();
    const std::string* previous = nullptr;
    for (const std::string& name : profile.Instructions) {
      if (previous != nullptr && !(*previous < name)) from = instructions.begin();
      const auto found = findSortedFrom(instructions, from, name);
      if (found == instructions.end() || found->Name != name ||
          !sortedContains(found->Profiles, profile.Name)) {
        return false;
      }
      from = found + 1;
      previous = &name;
    }
  }
  return instructionPairs == profilePairs;
}

// Both directions of ownership agree. Every lookup is a binary search, so the check stays
// O(n log n) in the number of entries and names.
qen::Status validateOwnership(const std::vector<ManifestInstruction>& instructions,
                              const std::vector<ManifestProfile>& profiles) {
  std::vector<std::vector<std::string_view>> sortedInstructionsOfProfile;
  sortedInstructionsOfProfile.reserve(profiles.size());
  for (const ManifestProfile& profile : profiles) {
    std::vector<std::string_view> names(profile.Instructions.begin(), profile.Instructions.end());
    if (!std::is_sorted(names.begin(), names.end())) std::sort(names.begin(), names.end());
    sortedInstructionsOfProfile.push_back(std::move(names));
  }
  for (const ManifestInstruction& instruction : instructions) {
    for (const std::string& profileName : instruction.Profiles) {
      const ManifestProfile* profile = findSorted(profiles, profileName);
      if (profile == nullptr) {
        return Error(fmt::format("manifest instruction {} references unknown profile {}",
                                 instruction.Name, profileName));
      }
      const auto index = static_cast<std::size_t>(profile - profiles.data());
      if (!sortedContains(sortedInstructionsOfProfile[index], instruction.Name)) {
        return Error(fmt::format("manifest instruction {} is missing from profile {}",
                                 instruction.Name, profileName));
      }
    }
  }
  for (const ManifestProfile& profile : profiles) {
    for (const std::string& instructionName : profile.Instructions) {
      const ManifestInstruction* instruction = findSorted(instructions, instructionName);
      if (instruction == nullptr) {
        return Error(fmt::format("manifest profile {} references unknown instruction {}",
                                 profile.Name, instructionName));
      }
      if (!sortedContains(instruction->Profiles, profile.Name)) {
        return Error(fmt::format("manifest profile {} is missing ownership in instruction {}",
                                 profile.Name, instructionName));
      }
    }
  }
  return {};
}

bool isTrimmed(std::string_view name) {
  // A name that starts and ends with a visible ASCII character, as names nearly always do,
  // has nothing to trim.
  const auto visible = [](char c) { return c > ' ' && c < '\x7F'; };
  if (!name.empty() && visible(name.front()) && visible(name.back())) return true;
  return TrimSpace(name).size() == name.size();
}

bool isCleanName(std::string_view name) { return !name.empty() && isTrimmed(name); }

// What sortedUniqueNames leaves as it is.
bool isSortedUniqueNames(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!isCleanName(names[i]) || (i > 0 && !(names[i - 1] < names[i]))) return false;
  }
  return true;
}

// What uniqueNamesPreserveOrder leaves as it is.
bool isUniqueNames(const std::vector<std::string>& names) {
  if (!std::all_of(names.begin(), names.end(),
                   [](const std::string& name) { return isCleanName(name); })) {
    return false;
  }
  // Names in ascending order, as they often come, are unique without sorting a copy.
  if (std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) == names.end()) {
    return true;
  }
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

template <typename Entry>
bool isSortedByName(const std::vector<Entry>& entries) {
  return std::is_sorted(entries.begin(), entries.end(),
                        [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
}

// The rules on a normalised manifest, in the order their errors take precedence.
qen::Status checkRules(const Manifest& manifest) {
  if (qen::Status s = validateInstructions(manifest.Instructions); !s) return s;
  if (qen::Status s = validateProfiles(manifest.Profiles, manifest.Instructions); !s) return s;
  if (qen::Status s = validatePrompts(manifest.Prompts); !s) return s;
  if (ownershipAgrees(manifest.Instructions, manifest.Profiles)) return {};
  return validateOwnership(manifest.Instructions, manifest.Profiles);
}

}  // namespace

Manifest NewManifest() { return Manifest{}; }

std::string normalizePromptPath(std::string_view path) {
  // Cleaning can bring white space to an end ("x/../ a.md" becomes " a.md"), so trim and clean
  // until neither changes anything: a path read back must normalize to itself, or a rewrite of
  // the manifest would silently record another file.
  std::string current(path);
  for (;;) {
    const std::string_view trimmed = TrimSpace(current);
    if (trimmed.empty()) return {};
    std::string next = platform::CleanPath(trimmed);
    if (next == current) return next;
    current = std::move(next);
  }
}

bool Manifest::isNormalized() const {
  if (Version != kManifestVersion) return false;
  for (const ManifestInstruction& instruction : Instructions) {
    if (!isTrimmed(instruction.Name) || !isSortedUniqueNames(instruction.Profiles)) return false;
  }
  for (const ManifestProfile& profile : Profiles) {
    if (!isTrimmed(profile.Name) || !isUniqueNames(profile.Instructions)) return false;
  }
  for (const ManifestPrompt& prompt : Prompts) {
    if (!isTrimmed(prompt.Name) || prompt.Path != normalizePromptPath(prompt.Path)) return false;
  }
  return isSortedByName(Instructions) && isSortedByName(Profiles) && isSortedByName(Prompts);
}

void Manifest::normalize() {
  // Every command normalises what it loaded and again after each change: a manifest that is
  // already in shape is only looked at, not rebuilt.
  if (isNormalized()) return;
  Version = kManifestVersion;
  for (ManifestInstruction& instruction : Instructions) {
    instruction.Name = std::string(TrimSpace(instruction.Name));
    instruction.Profiles = sortedUniqueNames(instruction.Profiles);
  }
  for (ManifestProfile& profile : Profiles) {
    profile.Name = std::string(TrimSpace(profile.Name));
    profile.Instructions = uniqueNamesPreserveOrder(profile.Instructions);
  }
  for (ManifestPrompt& prompt : Prompts) {
    prompt.Name = std::string(TrimSpace(prompt.Name));
    prompt.Path = normalizePromptPath(prompt.Path);
  }
  sortByName(Instructions);
  sortByName(Profiles);
  sortByName(Prompts);
}

qen::Status Manifest::validate() {
  if (Version == 0) Version = kManifestVersion;
  if (Version != kManifestVersion) {
    return Error(fmt::format("unsupported manifest version {}", Version));
  }
  normalize();
  return checkRules(*this);
}

qen::Status Manifest::validateNormalized() const { return checkRules(*this); }

Result<ManifestStatus> Manifest::Status() {
  if (qen::Status valid = validate(); !valid) return valid.error();
  ManifestStatus status;
  status.Profiles.reserve(Profiles.size());
  for (const ManifestProfile& p : Profiles) status.Profiles.push_back({p.Name, p.Instructions});
  status.Instructions.reserve(Instructions.size());
  for (const ManifestInstruction& i : Instructions) {
    status.Instructions.push_back({i.Name, i.Direct, i.Profiles});
  }
  status.Prompts = ListPrompts();
  return status;
}

std::vector<InstalledPrompt> Manifest::ListPrompts() const {
  std::vector<InstalledPrompt> prompts;
  prompts.reserve(Prompts.size());
  for (const ManifestPrompt& p : Prompts) prompts.push_back({p.Name, p.Path});
  return prompts;
}

std::vector<std::string> Manifest::ManagedBlockNames() const {
  std::vector<std::string> names;
  names.reserve(Instructions.size() + Profiles.size());
  for (const ManifestInstruction& i : Instructions) names.push_back(i.Name);
  for (const ManifestProfile& p : Profiles) names.push_back(p.Name);
  std::sort(names.begin(), names.end());
  return names;
}

ManifestInstruction* Manifest::findInstruction(std::string_view name) {
  return findLinear(Instructions, name);
}
const ManifestInstruction* Manifest::findInstruction(std::string_view name) const {
  return findLinear(Instructions, name);
}
ManifestProfile* Manifest::findProfile(std::string_view name) { return findLinear(Profiles, name); }
const ManifestProfile* Manifest::findProfile(std::string_view name) const {
  return findLinear(Profiles, name);
}
ManifestPrompt* Manifest::findPrompt(std::string_view name) { return findLinear(Prompts, name); }
const ManifestPrompt* Manifest::findPrompt(std::string_view name) const {
  return findLinear(Prompts, name);
}
ManifestPrompt* Manifest::findPromptByPath(std::string_view path) {
  return findByPath(Prompts, normalizePromptPath(path));
}
const ManifestPrompt* Manifest::findPromptByPath(std::string_view path) const {
  return findByPath(Prompts, normalizePromptPath(path));
}

}  // namespace qen::agentsfile
