#include "internal/qencli/project_preview.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "internal/base/io.h"
#include "internal/fakes/temp_dir.h"
#include "internal/platform/fs.h"
#include "internal/platform/path.h"
#include "internal/qencli/run_harness.h"

namespace qen::qencli {
namespace {

using testing::afterTenantQuestion;
using testing::makeInstruction;
using testing::makeProfile;
using testing::makePrompt;
using testing::readTree;
using testing::RunHarness;

constexpr std::string_view kDryRunLine = "Dry run: nothing was written.\n";

class DryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.addTenant();
    h.storeLogin();
    h.service().AddInstruction(RunHarness::tenantID(),
                               makeInstruction("alpha", "Alpha", "Use tabs."));
    h.service().AddInstruction(RunHarness::tenantID(), makeInstruction("gamma", "", "Gamma."));
    h.service().AddProfile(RunHarness::tenantID(),
                           makeProfile("team", "Team rules", "",
                                       {makeInstruction("alpha", "Alpha", "Use tabs."),
                                        makeInstruction("beta", "Beta", "# Beta rules")}));
    h.service().AddPrompt(RunHarness::tenantID(), makePrompt("review", "# Review\n"));
  }

  void install(const std::vector<std::string>& args) {
    const auto outcome = h.run(args, "1\n");
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  }

  RunHarness h;
};

TEST_F(DryRunTest, InstallIntoAnEmptyDirectoryShowsNewFilesAndWritesNothing) {
  const auto outcome = h.run({"instruction", "install", "alpha", "--dry-run"}, "1\n");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(outcome),
            "--- /dev/null\n"
            "+++ b/AGENTS.md\n"
            "@@ -0,0 +1,5 @@\n"
            "+<qen:alpha>\n"
            "+# Alpha\n"
            "+\n"
            "+Use tabs.\n"
            "+</qen:alpha>\n"
            "\\ No newline at end of file\n"
            "\n"
            "--- /dev/null\n"
            "+++ b/.qen-instructions.yaml\n"
            "@@ -0,0 +1,4 @@\n"
            "+version: 1\n"
            "+instructions:\n"
            "+    - name: alpha\n"
            "+      direct: true\n" +
                std::string(kDryRunLine));
  EXPECT_TRUE(readTree(h.projectDir()).empty());
}

TEST_F(DryRunTest, UpdateShowsOnlyTheChangedLinesWithContext) {
  h.writeFile("AGENTS.md", "# Mine\n\nOne\nTwo\nThree\nFour\n");
  install({"instruction", "install", "alpha"});
  install({"instruction", "install", "gamma"});
  h.service().AddInstruction(RunHarness::tenantID(),
                             makeInstruction("alpha", "Alpha", "Use spaces."));
  const auto before = readTree(h.projectDir());
  const auto outcome = h.run({"instruction", "update", "alpha", "--dry-run"}, "1\n");
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(afterTenantQuestion(outcome),
            "--- a/AGENTS.md\n"
            "+++ b/AGENTS.md\n"
            "@@ -8,7 +8,7 @@\n"
            " <qen:alpha>\n"
            " # Alpha\n"
            " \n"
            "-Use tabs.\n"
            "+Use spaces.\n"
            " </qen:alpha>\n"
            " \n"
            " <qen:gamma>\n" +
                std::string(kDryRunLine));
  EXPECT_EQ(readTree(h.projectDir()), before);
}

TEST_F(DryRunTest, RefusalsAreTheSame) {
  install({"profile", "install", "team"});
  const auto before = readTree(h.projectDir());
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"instruction", "install", "alpha", "--dry-run"},
       "could not install instruction alpha. The instruction is part of profile team"},
      {{"prompt", "remove", "review", "--dry-run"},
       "could not remove prompt review. The prompt does not exist in .qen-instructions.yaml"},
      {{"instruction", "update", "nope", "--dry-run"},
       "read instruction nope: instruction not found"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(error);
    const auto outcome = h.run(args, "1\n");
    ASSERT_FALSE(outcome.status.ok());
    EXPECT_EQ(outcome.status.error().Text(), error);
    EXPECT_EQ(afterTenantQuestion(outcome), "");
    EXPECT_EQ(readTree(h.projectDir()), before);
  }
}

TEST_F(DryRunTest, SignInIsNotOfferedForStorage) {
  RunHarness fresh;
  fresh.addTenant();
  fresh.service().AddUser("alice@example.com", "s3cret", "fresh-token");
  fresh.service().AddInstruction(RunHarness::tenantID(),
                                 makeInstruction("alpha", "Alpha", "Use tabs."));
  const auto outcome = fresh.run({"instruction", "install", "alpha", "--dry-run"},
                                 "alice@example.com\n1\ny\n", {"s3cret"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_TRUE(outcome.out.ends_with(kDryRunLine)) << outcome.out;
  EXPECT_EQ(outcome.out.find("Store login"), std::string::npos);
  EXPECT_TRUE(readTree(fresh.homeDir()).empty());
  EXPECT_TRUE(readTree(fresh.projectDir()).empty());

  // A rejected stored login is not cleared either: the store stays byte for byte.
  fresh.storeLogin("old-token");
  fresh.service().RevokeToken("old-token");
  const auto store = readTree(fresh.homeDir());
  ASSERT_FALSE(store.empty());
  const auto again = fresh.run({"instruction", "install", "alpha", "--dry-run"},
                               "alice@example.com\n1\ny\n", {"s3cret"});
  ASSERT_TRUE(again.status.ok()) << again.status.error().Text();
  EXPECT_TRUE(
      again.out.starts_with("Stored login expired or was rejected. Please sign in again.\n"))
      << again.out;
  EXPECT_TRUE(again.out.ends_with(kDryRunLine)) << again.out;
  EXPECT_EQ(readTree(fresh.homeDir()), store);
}

// The preview is exact: applied with patch(1) to a copy of the project, it gives the very
// files the same command then writes.
TEST_F(DryRunTest, PreviewAppliedWithPatchGivesWhatTheRunWrites) {
  if (std::system("command -v patch >/dev/null 2>&1") != 0) GTEST_SKIP() << "no patch program";
  h.writeFile("AGENTS.md", "# Mine\r\n\r\nKeep this.");
  install({"profile", "install", "team"});
  install({"prompt", "install", "review"});
  h.service().AddProfile(RunHarness::tenantID(),
                         makeProfile("team", "Team", "New description",
                                     {makeInstruction("alpha", "Alpha", "Use spaces.")}));
  h.service().AddInstruction(RunHarness::tenantID(), makeInstruction("gamma", "", "Gamma v2."));
  h.service().AddPrompt(RunHarness::tenantID(), makePrompt("review", "# Review\n\nMore."));

  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"install", {"instruction", "install", "gamma"}},
      {"profile update", {"profile", "update", "team"}},
      {"prompt update without final line feed", {"prompt", "update", "review"}},
      {"update everything", {"update"}},
      {"prompt remove", {"prompt", "remove", "review"}},
      {"install a prompt", {"prompt", "install", "review"}},
      {"profile remove", {"profile", "remove", "team"}},
  };
  fakes::TempDir scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = readTree(h.projectDir());
    std::vector<std::string> dryArgs = c.args;
    dryArgs.emplace_back("--dry-run");
    const auto preview = h.run(dryArgs, "1\n");
    ASSERT_TRUE(preview.status.ok()) << preview.status.error().Text();
    ASSERT_EQ(readTree(h.projectDir()), before);
    std::string diff = afterTenantQuestion(preview);
    ASSERT_TRUE(diff.ends_with(kDryRunLine)) << diff;
    diff.resize(diff.size() - kDryRunLine.size());

    // A copy of the project as it was, patched.
    const std::string copy = fmt::format("{}/{}", scratch.path(), &c - cases);
    for (const auto& [file, content] : before) {
      const std::string path = fmt::format("{}/{}", copy, file);
      ASSERT_TRUE(platform::MakeDirs(platform::DirPath(path), 0755).ok());
      ASSERT_TRUE(platform::WriteFileAtomically(path, content, 0644).ok());
    }
    const std::string diffFile = copy + ".diff";
    ASSERT_TRUE(platform::WriteFileAtomically(diffFile, diff, 0644).ok());
    ASSERT_EQ(std::system(fmt::format("cd '{}' && patch -p1 -s -f < '{}'", copy, diffFile).c_str()),
              0)
        << diff;

    const auto run = h.run(c.args, "1\n");
    ASSERT_TRUE(run.status.ok()) << run.status.error().Text();
    EXPECT_EQ(readTree(copy), readTree(h.projectDir())) << diff;
  }
}

// Files with and without a final line feed, new, removed, unchanged and new but empty.
TEST(RenderWritePreviewTest, OneDiffPerChangedFile) {
  fakes::TempDir dir;
  const auto path = [&dir](std::string_view name) { return dir.path() + "/" + std::string(name); };
  ASSERT_TRUE(platform::WriteFileAtomically(path("keep.md"), "a\nb", 0644).ok());
  ASSERT_TRUE(platform::WriteFileAtomically(path("gone.md"), "y\n", 0644).ok());
  ASSERT_TRUE(platform::WriteFileAtomically(path("same.md"), "s\n", 0644).ok());
  ProjectWritePlan plan;
  plan.files = {
      {FileWrite::Role::Agents, path("keep.md"), "a\nc\n"},
      {FileWrite::Role::Manifest, path("same.md"), "s\n"},
      {FileWrite::Role::Prompt, path("gone.md"), std::nullopt},
      {FileWrite::Role::Prompt, path("new.md"), "x"},
      {FileWrite::Role::Prompt, path("empty.md"), ""},
  };
  StringWriter sink;
  const Terminal plain(sink, false, [] { return 80; });
  auto preview = renderWritePreview(plain, plan, dir.path());
  ASSERT_TRUE(preview.ok()) << preview.error().Text();
  EXPECT_EQ(*preview,
            "--- a/keep.md\n+++ b/keep.md\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n"
            "+c\n\n"
            "--- a/gone.md\n+++ /dev/null\n@@ -1 +0,0 @@\n-y\n\n"
            "--- /dev/null\n+++ b/new.md\n@@ -0,0 +1 @@\n+x\n\\ No newline at end of file");

  // Outside the working directory the path stays as the plan names it.
  plan.files.resize(1);
  preview = renderWritePreview(plain, plan, path("sub"));
  ASSERT_TRUE(preview.ok()) << preview.error().Text();
  EXPECT_TRUE(
      preview->starts_with(fmt::format("--- a/{}\n+++ b/{}\n", path("keep.md"), path("keep.md"))))
      << *preview;

  const Terminal colors(sink, true, [] { return 80; });
  preview = renderWritePreview(colors, plan, dir.path());
  ASSERT_TRUE(preview.ok()) << preview.error().Text();
  EXPECT_EQ(*preview,
            "\x1b[2m--- a/keep.md\x1b[0m\n\x1b[2m+++ b/keep.md\x1b[0m\n"
            "\x1b[2m@@ -1,2 +1,2 @@\x1b[0m\n\x1b[2m a\x1b[0m\n\x1b[31m-b\x1b[0m\n"
            "\x1b[2m\\ No newline at end of file\x1b[0m\n\x1b[32m+c\x1b[0m");
  EXPECT_EQ(sink.str(), "");
}

}  // namespace
}  // namespace qen::qencli
