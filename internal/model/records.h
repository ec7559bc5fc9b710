#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/model/uuid.h"

// The records the instruction service and qen exchange. Plain values; their JSON form is in
// json_codec.h. A list that may be sent either absent (null) or empty ([]) is an optional
// vector; every other list is a plain vector.
namespace qen::model {

// An RFC 3339 date and time as received; empty for the zero time.
struct Timestamp {
  std::string Text;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

struct Tenant {
  UUID ID;
  std::string TechnicalName;
  std::string ReadableName;
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
  friend bool operator==(const Tenant&, const Tenant&) = default;
};

struct User {
  UUID ID;
  std::string Email;
  std::string DisplayName;
  bool SystemAdmin = false;
  std::optional<UUID> LastActiveTenantID;
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
  friend bool operator==(const User&, const User&) = default;
};

struct Instruction {
  UUID ID;
  UUID TenantID;
  std::string TechnicalName;
  std::string ReadableName;
  std::string Content;
  std::vector<std::string> Tags;
  std::string Version;
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
  friend bool operator==(const Instruction&, const Instruction&) = default;
};

struct ProfileInstructionRef {
  UUID InstructionID;
  std::string InstructionTechnicalName;  // omitted when empty
  std::string InstructionReadableName;   // omitted when empty
  std::string VersionConstraint;
  std::string Version;  // omitted when empty
  friend bool operator==(const ProfileInstructionRef&, const ProfileInstructionRef&) = default;
};

struct InstructionProfile {
  UUID ID;
  UUID TenantID;
  std::string TechnicalName;
  std::string ReadableName;
  std::string Description;
  std::vector<ProfileInstructionRef> InstructionRefs;
  std::vector<Instruction> Instructions;
  std::string Version;
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
  friend bool operator==(const InstructionProfile&, const InstructionProfile&) = default;
};

struct PromptFile {
  std::string Name;
  std::string Content;
  friend bool operator==(const PromptFile&, const PromptFile&) = default;
};

// The service's variable type, passed through unchanged.
using PromptVariableType = std::string;

struct PromptVariable {
  std::string Name;
  std::string Title;
  std::string Description;
  PromptVariableType Type;
  std::string DefaultValue;
  friend bool operator==(const PromptVariable&, const PromptVariable&) = default;
};

struct Prompt {
  UUID ID;
  UUID TenantID;
  std::string TechnicalName;
  std::string ReadableName;
  std::string Content;
  std::vector<PromptFile> Files;
  bool TemplatingEnabled = false;
  std::vector<PromptVariable> Variables;
  std::string Version;
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
  friend bool operator==(const Prompt&, const Prompt&) = default;
};

struct InstructionPullRequestData {
  std::string Content;
  std::optional<std::vector<std::string>> Tags;
  friend bool operator==(const InstructionPullRequestData&,
                         const InstructionPullRequestData&) = default;
};

struct ProfilePullRequestData {
  std::string Description;
  std::optional<std::vector<ProfileInstructionRef>> InstructionRefs;
  friend bool operator==(const ProfilePullRequestData&, const ProfilePullRequestData&) = default;
};

struct PromptPullRequestData {
  std::string Content;
  std::optional<std::vector<PromptFile>> Files;
  bool TemplatingEnabled = false;
  std::optional<std::vector<PromptVariable>> Variables;
  friend bool operator==(const PromptPullRequestData&, const PromptPullRequestData&) = default;
};

struct CreatePullRequestInput {
  std::string ResourceType;
  std::string ChangeType;
  std::optional<UUID> ResourceID;  // omitted when absent
  std::string TechnicalName;
  std::string ReadableName;
  std::string ProposedVersion;
  std::string CommitMessage;
  std::optional<InstructionPullRequestData> Instruction;  // omitted when absent
  std::optional<PromptPullRequestData> Prompt;            // omitted when absent
  std::optional<ProfilePullRequestData> Profile;          // omitted when absent
  friend bool operator==(const CreatePullRequestInput&, const CreatePullRequestInput&) = default;
};

struct PullRequestComment {
  UUID ID;
  UUID PullRequestID;
  std::string Decision;  // omitted when empty
  std::string Body;
  std::optional<UUID> CreatedByUserID;  // omitted when absent
  std::optional<User> CreatedByUser;    // omitted when absent
  Timestamp CreatedAt;
  friend bool operator==(const PullRequestComment&, const PullRequestComment&) = default;
};

struct PromptFileConflict {
  std::string Path;
  std::string Operation;
  std::string BaseContent;      // omitted when empty
  std::string CurrentContent;   // omitted when empty
  std::string ProposedContent;  // omitted when empty
  friend bool operator==(const PromptFileConflict&, const PromptFileConflict&) = default;
};

// Every field but NewBaseVersion is omitted when empty.
struct PullRequestConflictData {
  std::string BaseContent;
  std::string CurrentContent;
  std::string ProposedContent;
  std::vector<PromptFileConflict> PromptFiles;
  std::vector<std::string> BaseTags;
  std::vector<std::string> CurrentTags;
  std::vector<std::string> ProposedTags;
  std::string BaseDescription;
  std::string CurrentDescription;
  std::string ProposedDescription;
  std::vector<ProfileInstructionRef> BaseRefs;
  std::vector<ProfileInstructionRef> CurrentRefs;
  std::vector<ProfileInstructionRef> ProposedRefs;
  std::string NewBaseVersion;
  friend bool operator==(const PullRequestConflictData&, const PullRequestConflictData&) = default;
};

struct PullRequest {
  UUID ID;
  UUID TenantID;
  std::string ResourceType;
  std::string ChangeType;
  std::optional<UUID> ResourceID;  // omitted when absent
  std::string TechnicalName;
  std::string ReadableName;
  std::string BaseVersion;  // omitted when empty
  std::string ProposedVersion;
  std::string CommitMessage;
  std::string Status;
  std::string ReviewComment;
  UUID CreatedByUserID;
  std::optional<User> CreatedByUser;                      // omitted when absent
  std::optional<UUID> ReviewedByUserID;                   // omitted when absent
  std::optional<User> ReviewedByUser;                     // omitted when absent
  std::optional<InstructionPullRequestData> Instruction;  // omitted when absent
  std::optional<PromptPullRequestData> Prompt;            // omitted when absent
  std::optional<ProfilePullRequestData> Profile;          // omitted when absent
  std::vector<PullRequestComment> Comments;
  std::optional<PullRequestConflictData> ConflictData;  // omitted when absent
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
  std::optional<Timestamp> ReviewedAt;  // omitted when absent
  std::optional<Timestamp> MergedAt;    // omitted when absent
  friend bool operator==(const PullRequest&, const PullRequest&) = default;
};

}  // namespace qen::model
