/*
 * Reads and writes the manifest's YAML text. ParseManifest tries a layout reader first and falls
 * back to an event reader. If that cannot handle the text either, the node-based decoders here run
 * and report the problem in their own words. A missing version is then filled in and the manifest
 * is validated before it is returned. Render validates, normalising a copy only when needed, and
 * RenderValid writes version, instructions, profiles and prompts in that order, leaving out empty
 * sections and unset optional fields.
 */
#include <optional>

#include "internal/agentsfile/manifest.h"
#include "internal/agentsfile/manifest_events.h"
#include "internal/agentsfile/manifest_layout.h"
#include "internal/agentsfile/yaml_reader.h"
#include "internal/agentsfile/yaml_writer.h"
#include "internal/base/text.h"

namespace qen::agentsfile {
namespace {

// Unknown keys return success and are skipped; absent keys leave the entry's defaults in place.
qen::Status decodeInstruction(YamlDecoder& yaml, const YAML::Node& node, ManifestInstruction& out) {
  return yaml.Map(node, [&](std::string_view key, const YAML::Node& value) {
    if (key == "name") return yaml.Text(value, out.Name);
    if (key == "direct") return yaml.Bool(value, out.Direct);
    if (key == "profiles") return yaml.TextList(value, out.Profiles);
    return qen::Status{};
  });
}

qen::Status decodeProfile(YamlDecoder& yaml, const YAML::Node& node, ManifestProfile& out) {
  return yaml.Map(node, [&](std::string_view key, const YAML::Node& value) {
    if (key == "name") return yaml.Text(value, out.Name);
    if (key == "instructions") return yaml.TextList(value, out.Instructions);
    return qen::Status{};
  });
}

qen::Status decodePrompt(YamlDecoder& yaml, const YAML::Node& node, ManifestPrompt& out) {
  return yaml.Map(node, [&](std::string_view key, const YAML::Node& value) {
    if (key == "name") return yaml.Text(value, out.Name);
    if (key == "path") return yaml.Text(value, out.Path);
    return qen::Status{};
  });
}

// Each item decoded into a fresh entry appended to `out`.
template <typename Entry, typename DecodeEntry>
qen::Status decodeEntries(YamlDecoder& yaml, const YAML::Node& node, std::vector<Entry>& out,
                          DecodeEntry decodeEntry) {
  // The entry is appended only after it decodes, so a failing item stops the list without leaving
  // a partial entry behind.
  return yaml.List(node, [&](const YAML::Node& item) {
    Entry entry;
    if (qen::Status s = decodeEntry(yaml, item, entry); !s) return s;
    out.push_back(std::move(entry));
    return qen::Status{};
  });
}

qen::Status decodeManifest(YamlDecoder& yaml, const YAML::Node& root, Manifest& out) {
  return yaml.Map(root, [&](std::string_view key, const YAML::Node& value) {
    if (key == "version") return yaml.Int(value, out.Version);
    if (key == "instructions") {
      return decodeEntries(yaml, value, out.Instructions, decodeInstruction);
    }
    if (key == "profiles") return decodeEntries(yaml, value, out.Profiles, decodeProfile);
    if (key == "prompts") return decodeEntries(yaml, value, out.Prompts, decodePrompt);
    return qen::Status{};
  });
}

}  // namespace

namespace detail {

qen::Status DecodeManifestNodes(std::string_view text, Manifest& out) {
  return YamlDecoder::Decode(text, [&](YamlDecoder& yaml, const YAML::Node& root) {
    return decodeManifest(yaml, root, out);
  });
}

}  // namespace detail

// Blank text returns a fresh manifest directly. Version starts at 0 so that a document without a
// version can be recognised and filled in after reading.
Result<Manifest> ParseManifest(std::string_view content) {
  if (TrimSpace(content).empty()) return NewManifest();
  Manifest manifest;
  manifest.Version = 0;
  // Nearly every manifest is one this tool wrote; the YAML parsers decide the rest.
  std::optional<qen::Status> read;
  if (detail::DecodeManifestLayout(content, manifest)) {
    read = qen::Status{};
  } else {
    // Reset, because the layout reader may have filled part of the manifest before giving up.
    manifest = Manifest{};
    manifest.Version = 0;
    read = detail::DecodeManifestEvents(content, manifest);
  }
  // An empty optional means the event reader could not handle the text at all, which is distinct
  // from a Status error it did produce.
  if (!read) {
    // libyaml refused the text: the node reader says what is wrong in its own words.
    manifest = Manifest{};
    manifest.Version = 0;
    read = detail::DecodeManifestNodes(content, manifest);
  }
  if (!*read) return read->error();
  // A missing, null or explicit 0 version becomes the current version before the rules are
  // checked.
  if (manifest.Version == 0) manifest.Version = kManifestVersion;
  if (qen::Status valid = manifest.validate(); !valid) return valid.error();
  return manifest;
}

Result<std::string> Manifest::Render() const {
  // Only a manifest that is not yet in shape needs a copy to normalise.
  std::optional<Manifest> normalized;
  if (!isNormalized()) {
    normalized = clone();
    if (qen::Status valid = normalized->validate(); !valid) return valid.error();
  } else if (qen::Status valid = validateNormalized(); !valid) {
    return valid.error();
  }
  // Writes from the normalised copy when one was made, otherwise from this manifest, which is
  // already in shape.
  return normalized ? normalized->RenderValid() : RenderValid();
}

// Expects a validated, normalised manifest. direct is written only when true, and empty lists and
// sections are left out.
std::string Manifest::RenderValid() const {
  YamlWriter yaml;
  yaml.IntField("version", Version);
  if (!Instructions.empty()) {
    yaml.BeginSequence("instructions");
    for (const ManifestInstruction& instruction : Instructions) {
      yaml.BeginItem();
      yaml.Field("name", instruction.Name);
      if (instruction.Direct) yaml.BoolField("direct", true);
      if (!instruction.Profiles.empty()) {
        yaml.BeginSequence("profiles");
        for (const std::string& profile : instruction.Profiles) yaml.Item(profile);
        yaml.EndSequence();
      }
      yaml.EndItem();
    }
    yaml.EndSequence();
  }
  if (!Profiles.empty()) {
    yaml.BeginSequence("profiles");
    for (const ManifestProfile& profile : Profiles) {
      yaml.BeginItem();
      yaml.Field("name", profile.Name);
      if (!profile.Instructions.empty()) {
        yaml.BeginSequence("instructions");
        for (const std::string& instruction : profile.Instructions) yaml.Item(instruction);
        yaml.EndSequence();
      }
      yaml.EndItem();
    }
    yaml.EndSequence();
  }
  if (!Prompts.empty()) {
    yaml.BeginSequence("prompts");
    for (const ManifestPrompt& prompt : Prompts) {
      yaml.BeginItem();
      yaml.Field("name", prompt.Name);
      yaml.Field("path", prompt.Path);
      yaml.EndItem();
    }
    yaml.EndSequence();
  }
  return yaml.Text();
}

}  // namespace qen::agentsfile
