#pragma once

#include <string>
#include <string_view>

namespace qen::qencli {

// Kinds of command, resource types and actions are plain texts, so an unexpected value can be
// reported as unsupported rather than being impossible to express.
using CommandKind = std::string;
using ResourceType = std::string;
using ActionType = std::string;

inline constexpr std::string_view kKindManaged = "managed";
inline constexpr std::string_view kKindStatus = "status";
inline constexpr std::string_view kKindPRDiff = "pr-diff";
inline constexpr std::string_view kKindPRCreate = "pr-create";
inline constexpr std::string_view kKindAuth = "auth";

inline constexpr std::string_view kResourceInstruction = "instruction";
inline constexpr std::string_view kResourceProfile = "profile";
inline constexpr std::string_view kResourcePrompt = "prompt";
inline constexpr std::string_view kResourceAll = "all";

inline constexpr std::string_view kActionInstall = "install";
inline constexpr std::string_view kActionUpdate = "update";
inline constexpr std::string_view kActionRemove = "remove";
inline constexpr std::string_view kActionLogin = "login";
inline constexpr std::string_view kActionLogout = "logout";
inline constexpr std::string_view kActionStatus = "status";
inline constexpr std::string_view kActionToken = "token";

// The resolved command line that a leaf command hands to its runner.
struct Command {
  CommandKind Kind;
  ResourceType Resource;
  ActionType Action;           // empty unless Kind is "managed" or "auth"
  std::string Name;            // trimmed technical name, or empty
  bool All = false;            // `pr diff all` and --all
  std::string APIURL;          // trimmed --api-url; empty for status
  std::string AgentsFile;      // trimmed and lexically cleaned --agents-file
  std::string Tenant;          // trimmed --tenant (or QEN_TENANT); empty: the user is asked
  bool ExitCode = false;       // `pr diff --exit-code`: differences make the run fail
  std::string Email;           // trimmed `auth login --email`
  bool PasswordStdin = false;  // `auth login --password-stdin`
  friend bool operator==(const Command&, const Command&) = default;
};

}  // namespace qen::qencli
