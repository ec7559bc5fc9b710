/*
 * Exercises loading and writing back a project through loadProjectState, the staging methods of
 * ProjectState and writeProjectState, using real files inside a RunHarness. Load tests check which
 * combinations of AGENTS.md, manifest and prompt files load and with which exact error text, and
 * that loading never writes the manifest. Write tests check the file contents and permissions that
 * result, and that a failure in rendering, writing or removing leaves the user's AGENTS.md as it
 * was. Staging is also checked on a bare in-memory state without any files.
 */
#include "internal/qencli/project_state.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "internal/platform/fs.h"
#include "internal/qencli/run_harness.h"

namespace qen::qencli {
namespace {

using testing::RunHarness;

// One direct instruction, alpha, matching the single alpha block of kAgentsAlpha, so the two
// together form a consistent project.
constexpr const char* kManifestAlpha =
    "version: 1\ninstructions:\n    - name: alpha\n      direct: true\n";
constexpr const char* kAgentsAlpha = "# Project\n\n<qen:alpha>\n# Alpha\n</qen:alpha>\n";

// Only the name and content are set; every other field keeps its default.
model::Instruction instruction(std::string name, std::string content) {
  model::Instruction i;
  i.TechnicalName = std::move(name);
  i.Content = std::move(content);
  return i;
}

// Masks off the file-type bits so only permission bits are compared; a failed stat is a non-fatal
// expectation and then yields the bits of the zeroed struct.
mode_t permissionsOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// Sorted so the comparison does not depend on directory iteration order; used to show that no
// temporary file was left beside AGENTS.md.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each case runs in a fresh harness, so the files of one case cannot leak into the next.
TEST(ProjectStateTest, LoadOutcomes) {
  struct Case {
    const char* name;
    const char* agents;    // nullptr: no file
    const char* manifest;  // nullptr: no file
    bool create;
    const char* error;  // nullptr: loads
  };
  // In the "block missing from manifest" case both directions are inconsistent (beta has no entry,
  // alpha has no block); the AGENTS.md side is the one reported. A whitespace-only manifest loads
  // like a missing one.
  const Case cases[] = {
      {"nothing, install", nullptr, nullptr, true, nullptr},
      {"nothing, other commands", nullptr, nullptr, false, "AGENTS file AGENTS.md does not exist"},
      {"manifest without AGENTS.md", nullptr, "version: 1\n", true,
       "manifest file .qen-instructions.yaml exists but AGENTS file AGENTS.md does not exist"},
      {"user text only", "# Mine\n", nullptr, false, nullptr},
      {"blocks without manifest", kAgentsAlpha, nullptr, true,
       "manifest file .qen-instructions.yaml does not exist but AGENTS file AGENTS.md contains "
       "QEN-managed "
       "sections"},
      {"blank manifest", "# Mine\n", " \n\t\n", false, nullptr},
      {"consistent", kAgentsAlpha, kManifestAlpha, false, nullptr},
      {"block missing from manifest reported first", "<qen:beta>\nx\n</qen:beta>", kManifestAlpha,
       false,
       "AGENTS file AGENTS.md contains QEN-managed section beta that is missing from manifest "
       ".qen-instructions.yaml"},
      {"manifest entry without block", "# Mine\n", kManifestAlpha, false,
       "manifest file .qen-instructions.yaml references managed section alpha that is missing from "
       "AGENTS file "
       "AGENTS.md"},
      {"unclosed block", "<qen:a>\n", nullptr, false,
       "parse AGENTS.md: parse managed block a: missing closing tag"},
      {"invalid manifest", "# Mine\n", "instructions:\n    - name: a\n", false,
       "parse .qen-instructions.yaml: manifest instruction a must be direct or owned by at least "
       "one profile"},
      {"prompt file missing", "# Mine\n",
       "prompts:\n    - name: review\n      path: .qen-prompts/review.md\n", false,
       "prompt file .qen-prompts/review.md for review does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    if (c.agents != nullptr) h.writeFile("AGENTS.md", c.agents);
    if (c.manifest != nullptr) h.writeFile(".qen-instructions.yaml", c.manifest);
    // createIfMissing only matters when neither file exists; every other case gives the same
    // outcome either way.
    auto state = loadProjectState("AGENTS.md", c.create);
    if (c.error != nullptr) {
      ASSERT_FALSE(state.ok());
      EXPECT_EQ(state.error().Text(), c.error);
    } else {
      ASSERT_TRUE(state.ok()) << state.error().Text();
      EXPECT_EQ(state->ManifestFile, ".qen-instructions.yaml");
    }
    // Even the install case, which loads an empty project, must not create the manifest.
    EXPECT_EQ(h.exists(".qen-instructions.yaml"), c.manifest != nullptr) << "loading never writes";
  }
}

// A directory where a file is expected is a read error, not "missing", so createIfMissing does not
// turn it into an empty project.
TEST(ProjectStateTest, ReadFailuresOtherThanMissing) {
  RunHarness h;
  ASSERT_EQ(mkdir("AGENTS.md", 0755), 0);
  auto state = loadProjectState("AGENTS.md", true);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error().Text(), "read AGENTS.md: read AGENTS.md: is a directory");

  ASSERT_EQ(rmdir("AGENTS.md"), 0);
  h.writeFile("AGENTS.md", "# Mine\n");
  // A manifest without a version line still loads; the relative prompt path resolves against the
  // project directory, here the working directory.
  h.writeFile(".qen-instructions.yaml", "prompts:\n    - name: review\n      path: review.md\n");
  ASSERT_EQ(mkdir("review.md", 0755), 0);
  state = loadProjectState("AGENTS.md", false);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error().Text(), "prompt file review.md for review is a directory");
}

// With AGENTS.md in docs/, relative prompt paths resolve against docs/ while an absolute one is
// kept absolute and cleaned: "/docs/shared//x.md" becomes "/docs/shared/x.md".
TEST(ProjectStateTest, PromptPathsInASubdirectory) {
  RunHarness h;
  ASSERT_EQ(mkdir("docs", 0755), 0);
  h.writeFile("docs/AGENTS.md", "# Docs\n");
  h.writeFile("docs/.qen-instructions.yaml",
              "prompts:\n    - name: coding-style\n      path: .qen-prompts/coding-style.md\n"
              "    - name: shared\n      path: " +
                  h.projectDir() + "/docs/shared//x.md\n");
  ASSERT_EQ(mkdir("docs/shared", 0755), 0);
  h.writeFile("docs/shared/x.md", "");
  ASSERT_EQ(mkdir("docs/.qen-prompts", 0755), 0);
  h.writeFile("docs/.qen-prompts/coding-style.md", "");

  auto state = loadProjectState("docs/AGENTS.md", false);
  ASSERT_TRUE(state.ok()) << state.error().Text();
  EXPECT_EQ(state->ManifestFile, "docs/.qen-instructions.yaml");
  EXPECT_EQ(state->PromptFiles.at("coding-style"), "docs/.qen-prompts/coding-style.md");
  EXPECT_EQ(state->PromptFiles.at("shared"), h.projectDir() + "/docs/shared/x.md");
  EXPECT_EQ(state->promptAbsolutePath(".qen-prompts/coding-style.md"),
            "docs/.qen-prompts/coding-style.md");
  // The success line shows the path as the manifest stores it, not the resolved one.
  EXPECT_EQ(state->displayPromptPath("coding-style"), ".qen-prompts/coding-style.md");
  EXPECT_EQ(state->promptRelativePath("coding-style"), ".qen-prompts/coding-style.md");
  // Lookup by name is exact, so a difference only in case finds nothing.
  EXPECT_EQ(state->promptRelativePath("Coding-style"), std::nullopt);

  // After a removal the prompt is no longer in the manifest: the removed file is shown
  // relative to the project directory, unless no relative path can be formed.
  state->stagePromptRemoval("gone", "docs/.qen-prompts/gone.md");
  // The removal dropped "gone" from PromptFiles, so the path comes from the staged removal:
  // docs/.qen-prompts/gone.md relative to docs/ is .qen-prompts/gone.md.
  EXPECT_EQ(state->displayPromptPath("gone"), ".qen-prompts/gone.md");
  state->PromptRemovals = {h.projectDir() + "/shared/x.md"};
  // No relative path is formed from a removal outside docs/, so the display falls back to the
  // default path for the name, space included.
  EXPECT_EQ(state->displayPromptPath("other name"), ".qen-prompts/other name.md");
  // Leading and trailing spaces and tabs are trimmed before the name goes into the path.
  EXPECT_EQ(defaultPromptRelativePath("  coding-style \t"), ".qen-prompts/coding-style.md");
}

// A removal staged twice is kept once; a write cancels the removal and maps the name again; a
// removal then cancels the write and unmaps the name.
TEST(ProjectStateTest, LastStagingForAPathWins) {
  ProjectState state;
  state.AgentsFile = "AGENTS.md";
  state.stagePromptRemoval("a", "p/a.md");
  state.stagePromptRemoval("a", "p/a.md");
  EXPECT_EQ(state.PromptRemovals, std::vector<std::string>{"p/a.md"});
  state.stagePromptWrite("a", "p/a.md", "new");
  EXPECT_TRUE(state.PromptRemovals.empty());
  EXPECT_EQ(state.PromptWrites.at("p/a.md"), "new");
  EXPECT_EQ(state.PromptFiles.at("a"), "p/a.md");
  state.stagePromptRemoval("a", "p/a.md");
  EXPECT_TRUE(state.PromptWrites.empty());
  EXPECT_FALSE(state.PromptFiles.contains("a"));
  EXPECT_EQ(state.PromptRemovals, std::vector<std::string>{"p/a.md"});
}

TEST(ProjectStateTest, WriteBackCreatesFilesWithTheirPermissions) {
  RunHarness h;
  // A fixed umask makes the expected modes independent of the environment: new files still come
  // out 0600 and the new directory 0755.
  const mode_t oldMask = umask(022);
  auto state = loadProjectState("AGENTS.md", true);
  ASSERT_TRUE(state.ok());
  ASSERT_TRUE(state->Manifest.InstallPrompt("review", ".qen-prompts/review.md").ok());
  state->stagePromptWrite("review", ".qen-prompts/review.md", "# Review\n");
  ASSERT_TRUE(writeProjectState(*state).ok());
  umask(oldMask);

  // An empty project renders an empty AGENTS.md, and the manifest gains a version line it did not
  // have.
  EXPECT_EQ(h.readFile("AGENTS.md"), "");
  EXPECT_EQ(h.readFile(".qen-instructions.yaml"),
            "version: 1\nprompts:\n    - name: review\n      path: .qen-prompts/review.md\n");
  EXPECT_EQ(h.readFile(".qen-prompts/review.md"), "# Review\n");
  EXPECT_EQ(permissionsOf("AGENTS.md"), 0600u);
  EXPECT_EQ(permissionsOf(".qen-instructions.yaml"), 0600u);
  EXPECT_EQ(permissionsOf(".qen-prompts/review.md"), 0600u);
  EXPECT_EQ(permissionsOf(".qen-prompts"), 0755u);

  // Removing keeps the directory; existing files keep their permissions.
  ASSERT_EQ(chmod("AGENTS.md", 0644), 0);
  auto again = loadProjectState("AGENTS.md", false);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again->Manifest.RemovePrompt("review").ok());
  again->stagePromptRemoval("review", ".qen-prompts/review.md");
  ASSERT_TRUE(writeProjectState(*again).ok());
  EXPECT_FALSE(h.exists(".qen-prompts/review.md"));
  EXPECT_TRUE(h.exists(".qen-prompts"));
  EXPECT_EQ(permissionsOf("AGENTS.md"), 0644u);
  // A manifest left with no entries renders as the version line alone.
  EXPECT_EQ(h.readFile(".qen-instructions.yaml"), "version: 1\n");
}

TEST(ProjectStateTest, WriteBackFailures) {
  RunHarness h;
  // Loading succeeds because nothing is written while loading; the write then fails and must not
  // create the missing parent directory.
  auto state = loadProjectState("missing-dir/AGENTS.md", true);
  ASSERT_TRUE(state.ok());
  auto s = writeProjectState(*state);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "write missing-dir/AGENTS.md: no such file or directory");
  EXPECT_FALSE(h.exists("missing-dir"));

  auto removal = loadProjectState("AGENTS.md", true);
  ASSERT_TRUE(removal.ok());
  // Removing a prompt file that does not exist is an error rather than silently skipped.
  removal->stagePromptRemoval("gone", ".qen-prompts/gone.md");
  s = writeProjectState(*removal);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(),
            "remove prompt file .qen-prompts/gone.md: remove .qen-prompts/gone.md: no such file or "
            "directory");
}

// A manifest that cannot be rendered must stop the write-back before AGENTS.md is touched.
TEST(ProjectStateTest, RenderFailureWritesNothing) {
  RunHarness h;
  h.writeFile("AGENTS.md", "# Mine\n");
  auto state = loadProjectState("AGENTS.md", false);
  ASSERT_TRUE(state.ok());
  state->Document.UpsertInstruction(instruction("x", "# X"));
  // Pushed directly rather than installed, so the entry is neither direct nor owned by a profile
  // and rendering the manifest fails, which happens before AGENTS.md is written.
  state->Manifest.Instructions.push_back({"x", false, {}});
  auto s = writeProjectState(*state);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(),
            "render .qen-instructions.yaml: manifest instruction x must be direct or owned by at "
            "least one profile");
  EXPECT_EQ(h.readFile("AGENTS.md"), "# Mine\n");
  EXPECT_FALSE(h.exists(".qen-instructions.yaml"));
}

// A write that runs into the file-size limit half way leaves the user's AGENTS.md whole and
// no temporary file behind.
TEST(ProjectStateTest, FailedWriteKeepsTheOldAgentsFile) {
  RunHarness h;
  const std::string original = "# My project\n\nHand-written rules that must survive.\n";
  h.writeFile("AGENTS.md", original);
  auto state = loadProjectState("AGENTS.md", false);
  ASSERT_TRUE(state.ok());
  // 8192 bytes of content is over the 4096-byte file-size limit set below, so the write stops half
  // way.
  state->Document.UpsertInstruction(instruction("big", std::string(8192, 'x')));
  ASSERT_TRUE(state->Manifest.InstallInstruction("big").ok());

  // Ignoring SIGXFSZ makes the oversized write fail with an error instead of killing the test
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Status s = writeProjectState(*state);
  // Limit and handler are restored before the result is checked, so a failed check does not leave
  // the process restricted.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "write AGENTS.md: file too large");
  EXPECT_EQ(h.readFile("AGENTS.md"), original);
  // Only AGENTS.md remains: no temporary file and no manifest, since the failure on AGENTS.md came
  // first.
  EXPECT_EQ(entriesOf(h.projectDir()), std::vector<std::string>{"AGENTS.md"});
}

// The write goes through the link: AGENTS.md stays a symlink and CLAUDE.md receives the new block
// after the existing text.
TEST(ProjectStateTest, SymlinkedAgentsFileIsWrittenThrough) {
  RunHarness h;
  h.writeFile("CLAUDE.md", "# Shared\n");
  ASSERT_EQ(symlink("CLAUDE.md", "AGENTS.md"), 0);
  auto state = loadProjectState("AGENTS.md", false);
  ASSERT_TRUE(state.ok());
  state->Document.UpsertInstruction(instruction("a", "# A"));
  ASSERT_TRUE(state->Manifest.InstallInstruction("a").ok());
  ASSERT_TRUE(writeProjectState(*state).ok());
  struct stat st {};
  ASSERT_EQ(lstat("AGENTS.md", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(h.readFile("CLAUDE.md"), "# Shared\n\n<qen:a>\n# A\n</qen:a>");
}

}  // namespace
}  // namespace qen::qencli
