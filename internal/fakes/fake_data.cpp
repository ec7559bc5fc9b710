/*
 * Loads the fake service's data from a directory and registers it with a FakeService. Loader reads
 * account.yaml and then tenants/NAME/, each holding tenant.yaml, instructions/NAME.md,
 * profiles/NAME.yaml and prompts/NAME/ with prompt.md and optional files/. Markdown files start
 * with YAML front matter, and every YAML mapping rejects unknown keys. A record without an id gets
 * one derived from its kind and names, and the ids_ map rejects any ID used twice across the whole
 * load. Profiles resolve against the tenant's instructions already loaded, and the sorted
 * directory listing puts instructions/ before profiles/.
 */
#include "internal/fakes/fake_data.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "internal/agentsfile/yaml_reader.h"
#include "internal/base/text.h"
#include "internal/platform/fs.h"
#include "internal/platform/path.h"

namespace qen::fakes {

using agentsfile::YamlDecoder;

namespace detail {

// The digest is SHA-1 of the fixed 16 namespace bytes followed by the name, cut to 16 bytes. The
// top nibble of byte 6 is set to 5 and the top two bits of byte 8 to 10, the version and variant
// fields of a name-based UUID. The same name always yields the same ID, so records without an id
// keep it between loads.
model::UUID NameBasedUUID(std::string_view name) {
  // Chosen once at random: the IDs of data directories belong to no other namespace.
  static constexpr std::array<std::uint8_t, 16> kNamespace{0xab, 0xde, 0x23, 0x8a, 0x57, 0x25,
                                                           0x46, 0x25, 0x9f, 0x15, 0x0c, 0x82,
                                                           0xf2, 0x85, 0xb7, 0x11};
  std::string input(kNamespace.begin(), kNamespace.end());
  input.append(name);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha1(), nullptr);
  std::array<std::uint8_t, 16> bytes{};
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0fU) | 0x50U);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3fU) | 0x80U);
  return model::UUID(bytes);
}

}  // namespace detail

namespace {

// The problem text is wrapped with the path, so messages say which file is at fault.
Error fileError(const std::string& path, std::string_view problem) {
  return Error(std::string(problem)).Wrap(path);
}

Error unknownKey(std::string_view key) { return Error(fmt::format("unknown key {}", Quote(key))); }

Error missingKey(std::string_view key) { return Error(fmt::format("{} is required", Quote(key))); }

// Only ASCII letters, digits and ".", "_", "-" are allowed; any other byte, including UTF-8, is
// rejected.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Technical names become managed block names and file names in a project.
Status checkName(std::string_view name) {
  // An empty name passes here; namesWithExtension rejects names that would be empty before calling
  // this.
  if (std::all_of(name.begin(), name.end(), isNameChar)) return {};
  return Error(fmt::format(
      "technical name {} may hold only letters, digits, \".\", \"_\" and \"-\"", Quote(name)));
}

// A directory entry as listDir reports it.
struct DirEntry {
  std::string name;
  bool isDirectory = false;
};

// The entries of a directory in ascending byte order of name, without hidden files and
// editor backups. A directory that does not exist has no entries.
Result<std::vector<DirEntry>> listDir(const std::string& dir) {
  namespace fs = std::filesystem;
  // A missing directory gives an empty list. Any other open or read error ends the loop and is
  // returned as a system error. If the type query fails, the entry counts as a non-directory, and
  // callers reject it as an unexpected file.
  std::vector<DirEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return entries;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (StartsWith(name, ".") || EndsWith(name, "~")) continue;
    std::error_code statEC;
    const bool isDirectory = it->is_directory(statEC);
    entries.push_back({std::move(name), isDirectory});
  }
  if (ec) return platform::SystemError(ec.value(), "read directory", dir);
  // Sorting by bytes makes the load order, and therefore which file an ID clash blames, the same
  // on every system.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

// The regular files below a directory, named by their path relative to it with "/", in
// ascending byte order; hidden entries are skipped.
Result<std::vector<std::string>> listFilesBelow(const std::string& dir) {
  namespace fs = std::filesystem;
  // A skipped hidden directory is not descended into. Entries that are not regular files are
  // passed over, and names come out relative to dir with "/" separators, such as "sub/a.txt".
  std::vector<std::string> names;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return names;
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (StartsWith(name, ".") || EndsWith(name, "~")) {
      std::error_code statEC;
      if (it->is_directory(statEC)) it.disable_recursion_pending();
      continue;
    }
    std::error_code statEC;
    if (!it->is_regular_file(statEC)) continue;
    names.push_back(it->path().lexically_relative(dir).generic_string());
  }
  if (ec) return platform::SystemError(ec.value(), "read directory", dir);
  std::sort(names.begin(), names.end());
  return names;
}

struct FrontMatter {
  // The file from its first line up to the closing "---", so that YAML positions are the
  // file's own line numbers.
  std::string_view yaml;
  // The text after the closing line, with leading blank lines removed.
  std::string_view body;
};

// A line without its line break, and where the next one starts.
std::pair<std::string_view, std::size_t> lineAt(std::string_view text, std::size_t pos) {
  const std::size_t end = text.find('\n', pos);
  const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
  std::string_view line = text.substr(pos, next - pos);
  line = TrimRightChars(line, "\r\n");
  return {line, next};
}

// For "---\na: 1\n---\n\nBody\n", yaml is "---\na: 1\n" (opening line kept, closing line dropped)
// and body is "Body\n". A line holding only spaces is not blank, so it starts the body. An empty
// file fails the first check.
Result<FrontMatter> splitFrontMatter(std::string_view text) {
  auto [first, pos] = lineAt(text, 0);
  if (first != "---") return Error("the file must begin with a front matter line \"---\"");
  while (pos < text.size()) {
    const auto [line, next] = lineAt(text, pos);
    if (line == "---") {
      std::size_t bodyStart = next;
      // Blank lines between the front matter and the text are layout, not content.
      while (bodyStart < text.size()) {
        const auto [blank, after] = lineAt(text, bodyStart);
        if (!blank.empty()) break;
        bodyStart = after;
      }
      return FrontMatter{text.substr(0, pos), text.substr(bodyStart)};
    }
    pos = next;
  }
  return Error("the front matter has no closing line \"---\"");
}

using FieldDecoder = std::function<Status(YamlDecoder&, std::string_view, const YAML::Node&)>;

// Reads a YAML document whose root is a mapping; `field` is called for each key.
Status decodeMapping(std::string_view yaml, const FieldDecoder& field) {
  return YamlDecoder::Decode(yaml, [&](YamlDecoder& decoder, const YAML::Node& root) {
    return decoder.Map(root, [&](std::string_view key, const YAML::Node& value) {
      return field(decoder, key, value);
    });
  });
}

// A value of only whitespace counts as missing.
Status requireText(std::string_view key, const std::string& value) {
  if (TrimSpace(value).empty()) return missingKey(key);
  return {};
}

// A blank id leaves out empty, so the caller derives one. The trimmed text is parsed, while the
// error quotes the text as written.
Status decodeID(YamlDecoder& yaml, const YAML::Node& node, std::optional<model::UUID>& out) {
  std::string text;
  if (Status s = yaml.Text(node, text); !s) return s;
  if (TrimSpace(text).empty()) return {};
  auto id = model::UUID::Parse(TrimSpace(text));
  if (!id) return id.error().Wrap(fmt::format("id {}", Quote(text)));
  out = *id;
  return {};
}

// One Loader serves one load; ids_ spans every tenant and kind, so IDs are unique across the whole
// data set.
class Loader {
 public:
  explicit Loader(std::string dir) : dir_(std::move(dir)) {}

  // The account is read first. tenants/ must exist and be a directory, each entry in it must be a
  // directory with a valid name, and there must be at least one tenant.
  Result<ServiceData> load() {
    ServiceData data;
    if (Status s = loadAccount(data.Account); !s) return s.error();
    const std::string tenantsDir = platform::JoinPath({dir_, "tenants"});
    auto info = platform::StatFile(tenantsDir);
    if (!info) return info.error();
    if (!info->isDirectory) return fileError(tenantsDir, "not a directory");
    auto entries = listDir(tenantsDir);
    if (!entries) return entries.error();
    for (const DirEntry& entry : *entries) {
      const std::string path = platform::JoinPath({tenantsDir, entry.name});
      if (!entry.isDirectory) return fileError(path, "not a tenant directory");
      if (Status s = checkName(entry.name); !s) return s.error().Wrap(path);
      auto tenant = loadTenant(path, entry.name);
      if (!tenant) return tenant.error();
      data.Tenants.push_back(std::move(*tenant));
    }
    if (data.Tenants.empty()) return fileError(tenantsDir, "no tenant directories");
    return data;
  }

 private:
  // The email must hold a non-blank character, while the password must only be non-empty, so a
  // password of spaces is accepted.
  Status loadAccount(ServiceAccount& account) {
    const std::string path = platform::JoinPath({dir_, "account.yaml"});
    auto text = platform::ReadFile(path);
    if (!text) return text.error();
    Status s = decodeMapping(
        *text, [&](YamlDecoder& yaml, std::string_view key, const YAML::Node& value) -> Status {
          if (key == "email") return yaml.Text(value, account.Email);
          if (key == "password") return yaml.Text(value, account.Password);
          return unknownKey(key);
        });
    if (s) s = requireText("email", account.Email);
    if (s && account.Password.empty()) s = missingKey("password");
    if (!s) return s.error().Wrap(path);
    return {};
  }

  // The record's ID: the one given, or one derived from what the record is.
  Result<model::UUID> assignID(const std::string& path, const std::optional<model::UUID>& given,
                               std::string_view derivedFrom) {
    const model::UUID id = given ? *given : detail::NameBasedUUID(derivedFrom);
    const auto [it, inserted] = ids_.emplace(id.String(), path);
    if (!inserted) {
      return fileError(path, fmt::format("id {} is already used by {}", id.String(), it->second));
    }
    return id;
  }

  // tenant.yaml is read before the directory is listed, so the tenant's ID exists before any
  // record copies it into TenantID.
  Result<ServiceTenant> loadTenant(const std::string& dir, const std::string& name) {
    ServiceTenant tenant;
    tenant.Tenant.TechnicalName = name;
    const std::string path = platform::JoinPath({dir, "tenant.yaml"});
    auto text = platform::ReadFile(path);
    if (!text) return text.error();
    std::optional<model::UUID> id;
    Status s = decodeMapping(
        *text, [&](YamlDecoder& yaml, std::string_view key, const YAML::Node& value) -> Status {
          if (key == "readable_name") return yaml.Text(value, tenant.Tenant.ReadableName);
          if (key == "id") return decodeID(yaml, value, id);
          return unknownKey(key);
        });
    if (s) s = requireText("readable_name", tenant.Tenant.ReadableName);
    if (!s) return s.error().Wrap(path);
    auto assigned = assignID(path, id, "tenant:" + name);
    if (!assigned) return assigned.error();
    tenant.Tenant.ID = *assigned;

    auto entries = listDir(dir);
    if (!entries) return entries.error();
    for (const DirEntry& entry : *entries) {
      const std::string entryPath = platform::JoinPath({dir, entry.name});
      // Starts as success and is replaced by the result of whichever branch handles the entry.
      Status loaded;
      if (entry.name == "tenant.yaml" && !entry.isDirectory) continue;
      if (entry.name == "instructions" && entry.isDirectory) {
        loaded = loadInstructions(entryPath, tenant);
      } else if (entry.name == "profiles" && entry.isDirectory) {
        loaded = loadProfiles(entryPath, tenant);
      } else if (entry.name == "prompts" && entry.isDirectory) {
        loaded = loadPrompts(entryPath, tenant);
      } else {
        // Anything else fails here, including a directory named tenant.yaml or a file named
        // instructions.
        loaded = fileError(entryPath,
                           "unexpected entry: a tenant directory holds tenant.yaml, instructions/, "
                           "profiles/ and prompts/");
      }
      if (!loaded) return loaded.error();
    }
    return tenant;
  }

  // The technical names of the files NAME.EXTENSION of a directory.
  static Result<std::vector<std::string>> namesWithExtension(const std::string& dir,
                                                             std::string_view extension,
                                                             std::string_view kind) {
    auto entries = listDir(dir);
    if (!entries) return entries.error();
    std::vector<std::string> names;
    for (const DirEntry& entry : *entries) {
      const std::string path = platform::JoinPath({dir, entry.name});
      if (entry.isDirectory || !EndsWith(entry.name, extension) ||
          entry.name.size() == extension.size()) {
        return fileError(path, fmt::format("not {}: expected a file NAME{}", kind, extension));
      }
      std::string name = entry.name.substr(0, entry.name.size() - extension.size());
      if (Status s = checkName(name); !s) return s.error().Wrap(path);
      names.push_back(std::move(name));
    }
    return names;
  }

  // Instructions are kept in name order. Content is the body after the front matter, kept
  // verbatim.
  Status loadInstructions(const std::string& dir, ServiceTenant& tenant) {
    auto names = namesWithExtension(dir, ".md", "an instruction");
    if (!names) return names.error();
    for (const std::string& name : *names) {
      const std::string path = platform::JoinPath({dir, name + ".md"});
      auto text = platform::ReadFile(path);
      if (!text) return text.error();
      model::Instruction instruction;
      instruction.TechnicalName = name;
      std::optional<model::UUID> id;
      auto front = splitFrontMatter(*text);
      if (!front) return front.error().Wrap(path);
      Status s = decodeMapping(
          front->yaml,
          [&](YamlDecoder& yaml, std::string_view key, const YAML::Node& value) -> Status {
            if (key == "readable_name") return yaml.Text(value, instruction.ReadableName);
            if (key == "version") return yaml.Text(value, instruction.Version);
            if (key == "tags") return yaml.TextList(value, instruction.Tags);
            if (key == "id") return decodeID(yaml, value, id);
            return unknownKey(key);
          });
      if (s) s = requireText("readable_name", instruction.ReadableName);
      if (s) s = requireText("version", instruction.Version);
      if (!s) return s.error().Wrap(path);
      instruction.Content = std::string(front->body);
      auto assigned =
          assignID(path, id, fmt::format("instruction:{}/{}", tenant.Tenant.TechnicalName, name));
      if (!assigned) return assigned.error();
      instruction.ID = *assigned;
      instruction.TenantID = tenant.Tenant.ID;
      tenant.Instructions.push_back(std::move(instruction));
    }
    return {};
  }

  // A ref is either a bare name or a mapping with name and version_constraint.
  static Status decodeRef(YamlDecoder& yaml, const YAML::Node& item,
                          model::ProfileInstructionRef& ref) {
    if (item.IsScalar()) return yaml.Text(item, ref.InstructionTechnicalName);
    return yaml.Map(item, [&](std::string_view key, const YAML::Node& value) -> Status {
      if (key == "name") return yaml.Text(value, ref.InstructionTechnicalName);
      if (key == "version_constraint") return yaml.Text(value, ref.VersionConstraint);
      return unknownKey(key);
    });
  }

  // The index holds views and pointers into tenant.Instructions, which nothing changes while
  // profiles load, so they stay valid.
  Status loadProfiles(const std::string& dir, ServiceTenant& tenant) {
    auto names = namesWithExtension(dir, ".yaml", "a profile");
    if (!names) return names.error();
    std::map<std::string_view, const model::Instruction*> instructions;
    for (const auto& instruction : tenant.Instructions) {
      instructions.emplace(instruction.TechnicalName, &instruction);
    }
    for (const std::string& name : *names) {
      const std::string path = platform::JoinPath({dir, name + ".yaml"});
      auto text = platform::ReadFile(path);
      if (!text) return text.error();
      model::InstructionProfile profile;
      profile.TechnicalName = name;
      std::optional<model::UUID> id;
      Status s = decodeMapping(
          *text, [&](YamlDecoder& yaml, std::string_view key, const YAML::Node& value) -> Status {
            if (key == "readable_name") return yaml.Text(value, profile.ReadableName);
            if (key == "description") return yaml.Text(value, profile.Description);
            if (key == "version") return yaml.Text(value, profile.Version);
            if (key == "id") return decodeID(yaml, value, id);
            if (key == "instructions") {
              return yaml.List(value, [&](const YAML::Node& item) -> Status {
                model::ProfileInstructionRef ref;
                if (Status r = decodeRef(yaml, item, ref); !r) return r;
                profile.InstructionRefs.push_back(std::move(ref));
                return {};
              });
            }
            return unknownKey(key);
          });
      if (s) s = requireText("readable_name", profile.ReadableName);
      if (s) s = requireText("version", profile.Version);
      // Refs are resolved only after the required keys pass, so a missing name is reported before
      // any reference problems.
      if (s) s = resolveRefs(tenant, instructions, profile);
      if (!s) return s.error().Wrap(path);
      auto assigned =
          assignID(path, id, fmt::format("profile:{}/{}", tenant.Tenant.TechnicalName, name));
      if (!assigned) return assigned.error();
      profile.ID = *assigned;
      profile.TenantID = tenant.Tenant.ID;
      tenant.Profiles.push_back(std::move(profile));
    }
    return {};
  }

  // Completes each ref from the instruction it names, and lists those instructions in full.
  // Without a constraint a ref pins the instruction's current version, as qen does.
  static Status resolveRefs(const ServiceTenant& tenant,
                            const std::map<std::string_view, const model::Instruction*>& index,
                            model::InstructionProfile& profile) {
    std::set<std::string_view> seen;
    for (auto& ref : profile.InstructionRefs) {
      const std::string_view name = TrimSpace(ref.InstructionTechnicalName);
      if (name.empty()) return Error("an entry of \"instructions\" has no name");
      const auto it = index.find(name);
      if (it == index.end()) {
        return Error(fmt::format("unknown instruction {}: tenant {} has no instructions/{}.md",
                                 Quote(name), tenant.Tenant.TechnicalName, name));
      }
      if (!seen.insert(it->second->TechnicalName).second) {
        return Error(fmt::format("instruction {} is listed twice", Quote(name)));
      }
      const model::Instruction& instruction = *it->second;
      ref.InstructionID = instruction.ID;
      ref.InstructionTechnicalName = instruction.TechnicalName;
      ref.InstructionReadableName = instruction.ReadableName;
      if (TrimSpace(ref.VersionConstraint).empty())
        ref.VersionConstraint = "=" + instruction.Version;
      ref.Version = instruction.Version;
      profile.Instructions.push_back(instruction);
    }
    return {};
  }

  // Each item must be a mapping with a non-blank name; repeated names are compared as written.
  static Status decodeVariables(YamlDecoder& yaml, const YAML::Node& node,
                                std::vector<model::PromptVariable>& out) {
    std::set<std::string> seen;
    return yaml.List(node, [&](const YAML::Node& item) -> Status {
      model::PromptVariable variable;
      Status s = yaml.Map(item, [&](std::string_view key, const YAML::Node& value) -> Status {
        if (key == "name") return yaml.Text(value, variable.Name);
        if (key == "title") return yaml.Text(value, variable.Title);
        if (key == "description") return yaml.Text(value, variable.Description);
        if (key == "type") return yaml.Text(value, variable.Type);
        if (key == "default_value") return yaml.Text(value, variable.DefaultValue);
        return unknownKey(key);
      });
      if (!s) return s;
      if (TrimSpace(variable.Name).empty()) return Error("a variable has no \"name\"");
      if (!seen.insert(variable.Name).second) {
        return Error(fmt::format("variable {} is defined twice", Quote(variable.Name)));
      }
      out.push_back(std::move(variable));
      return {};
    });
  }

  // Each entry must be a directory whose name is a valid technical name.
  Status loadPrompts(const std::string& dir, ServiceTenant& tenant) {
    auto entries = listDir(dir);
    if (!entries) return entries.error();
    for (const DirEntry& entry : *entries) {
      const std::string promptDir = platform::JoinPath({dir, entry.name});
      if (!entry.isDirectory) {
        return fileError(promptDir, "not a prompt: expected a directory NAME with prompt.md");
      }
      if (Status s = checkName(entry.name); !s) return s.error().Wrap(promptDir);
      auto prompt = loadPrompt(promptDir, tenant, entry.name);
      if (!prompt) return prompt.error();
      tenant.Prompts.push_back(std::move(*prompt));
    }
    return {};
  }

  // A prompt directory may hold only prompt.md and files/. prompt.md is required, since reading it
  // fails otherwise, while a missing files/ simply yields no files.
  Result<model::Prompt> loadPrompt(const std::string& dir, const ServiceTenant& tenant,
                                   const std::string& name) {
    auto entries = listDir(dir);
    if (!entries) return entries.error();
    for (const DirEntry& entry : *entries) {
      const bool expected = (entry.name == "prompt.md" && !entry.isDirectory) ||
                            (entry.name == "files" && entry.isDirectory);
      if (!expected) {
        return fileError(platform::JoinPath({dir, entry.name}),
                         "unexpected entry: a prompt directory holds prompt.md and files/");
      }
    }
    const std::string path = platform::JoinPath({dir, "prompt.md"});
    auto text = platform::ReadFile(path);
    if (!text) return text.error();
    model::Prompt prompt;
    prompt.TechnicalName = name;
    std::optional<model::UUID> id;
    std::optional<bool> templating;
    auto front = splitFrontMatter(*text);
    if (!front) return front.error().Wrap(path);
    Status s = decodeMapping(
        front->yaml,
        [&](YamlDecoder& yaml, std::string_view key, const YAML::Node& value) -> Status {
          if (key == "readable_name") return yaml.Text(value, prompt.ReadableName);
          if (key == "version") return yaml.Text(value, prompt.Version);
          if (key == "id") return decodeID(yaml, value, id);
          if (key == "variables") return decodeVariables(yaml, value, prompt.Variables);
          if (key == "templating_enabled") {
            bool enabled = false;
            if (Status b = yaml.Bool(value, enabled); !b) return b;
            templating = enabled;
            return {};
          }
          return unknownKey(key);
        });
    if (s) s = requireText("readable_name", prompt.ReadableName);
    if (s) s = requireText("version", prompt.Version);
    if (!s) return s.error().Wrap(path);
    prompt.Content = std::string(front->body);
    // Templating defaults to on exactly when variables are declared; an explicit
    // templating_enabled overrides this either way.
    prompt.TemplatingEnabled = templating.value_or(!prompt.Variables.empty());

    const std::string filesDir = platform::JoinPath({dir, "files"});
    auto files = listFilesBelow(filesDir);
    if (!files) return files.error();
    // Each file keeps its "/" relative name, such as "sub/a.txt", together with its contents.
    for (const std::string& file : *files) {
      auto content = platform::ReadFile(platform::JoinPath({filesDir, file}));
      if (!content) return content.error();
      prompt.Files.push_back({file, std::move(*content)});
    }
    auto assigned =
        assignID(path, id, fmt::format("prompt:{}/{}", tenant.Tenant.TechnicalName, name));
    if (!assigned) return assigned.error();
    prompt.ID = *assigned;
    prompt.TenantID = tenant.Tenant.ID;
    return prompt;
  }

  // Root of the data directory being loaded.
  std::string dir_;
  // Every ID handed out so far, and the file it went to.
  std::map<std::string, std::string> ids_;
};

}  // namespace

// A fresh Loader per call, so ID checks start empty each time.
Result<ServiceData> LoadServiceData(const std::string& dir) { return Loader(dir).load(); }

// Each tenant is added before the records that refer to it by its ID, in load order.
void AddServiceData(FakeService& service, const ServiceData& data) {
  for (const ServiceTenant& tenant : data.Tenants) {
    service.AddTenant(tenant.Tenant);
    for (const auto& instruction : tenant.Instructions) {
      service.AddInstruction(tenant.Tenant.ID, instruction);
    }
    for (const auto& profile : tenant.Profiles) service.AddProfile(tenant.Tenant.ID, profile);
    for (const auto& prompt : tenant.Prompts) service.AddPrompt(tenant.Tenant.ID, prompt);
  }
}

}  // namespace qen::fakes
