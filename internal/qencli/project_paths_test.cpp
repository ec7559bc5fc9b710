#include "internal/qencli/project_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "internal/fakes/temp_dir.h"
#include "internal/platform/fs.h"
#include "internal/platform/path.h"
#include "internal/qencli/run_harness.h"

namespace qen::qencli {
namespace {

using testing::RunHarness;

constexpr const char* kSecret = "-----BEGIN PRIVATE KEY-----\nsecret\n";

model::Prompt reviewPrompt() {
  model::Prompt p;
  p.ID = model::UUID::Random();
  p.TechnicalName = "review";
  p.Content = "# Review\n";
  return p;
}

std::string manifestWithPrompt(const std::string& path) {
  return "version: 1\nprompts:\n    - name: review\n      path: " + path + "\n";
}

// A project whose manifest entry "review" leads outside it, and the file it leads to.
struct Escape {
  const char* name;
  // Sets up the project and returns the stored path; `outside` is the file outside.
  std::function<std::string(const RunHarness&, const std::string& outside)> setUp;
  const char* shown;  // the prompt path as the error names it; empty: the outside file itself
};

TEST(ProjectPathsTest, PromptsOutsideTheProjectAreNeverTouched) {
  const Escape escapes[] = {
      {"dot-dot",
       [](const RunHarness& h, const std::string& outside) {
         // Both temporary directories share their parent.
         EXPECT_EQ(platform::DirPath(h.projectDir()),
                   platform::DirPath(platform::DirPath(outside)));
         return "../" + platform::BasePath(platform::DirPath(outside)) + "/" +
                platform::BasePath(outside);
       },
       ""},
      {"absolute", [](const RunHarness&, const std::string& outside) { return outside; }, ""},
      {"prompt file is a link out",
       [](const RunHarness&, const std::string& outside) {
         EXPECT_EQ(mkdir(".qen-prompts", 0755), 0);
         EXPECT_EQ(symlink(outside.c_str(), ".qen-prompts/review.md"), 0);
         return std::string(".qen-prompts/review.md");
       },
       ".qen-prompts/review.md"},
      {"prompt directory is a link out",
       [](const RunHarness&, const std::string& outside) {
         EXPECT_EQ(symlink(platform::DirPath(outside).c_str(), ".qen-prompts"), 0);
         return std::string(".qen-prompts/") + platform::BasePath(outside);
       },
       ""},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"status"},
      {"pr", "diff", "prompt", "review"},
      {"pr", "create", "prompt", "review"},
      {"prompt", "update", "review"},
      {"prompt", "remove", "review"},
  };
  for (const auto& escape : escapes) {
    for (const auto& args : commands) {
      std::string line;
      for (const auto& arg : args) line += " " + arg;
      SCOPED_TRACE(std::string(escape.name) + ":" + line);
      const fakes::TempDir elsewhere;
      const std::string outside = elsewhere.file("id_ed25519");
      {
        std::FILE* f = std::fopen(outside.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kSecret, f);
        std::fclose(f);
      }
      RunHarness h;
      h.addTenant();
      h.storeLogin();
      h.service().AddPrompt(RunHarness::tenantID(), reviewPrompt());
      const std::string stored = escape.setUp(h, outside);
      h.writeFile("AGENTS.md", "# Mine\n");
      h.writeFile(".qen-instructions.yaml", manifestWithPrompt(stored));
      const std::string manifest = h.readFile(".qen-instructions.yaml");

      const auto outcome = h.run(args, "1\n");
      ASSERT_FALSE(outcome.status.ok());
      const std::string shown =
          *escape.shown != '\0'
              ? std::string(escape.shown)
              : (platform::IsAbsPath(stored) ? stored : platform::CleanPath(stored));
      EXPECT_EQ(outcome.status.error().Text(),
                "prompt file " + shown + " for review lies outside the project directory");
      EXPECT_EQ(outcome.out.find("secret"), std::string::npos);
      EXPECT_EQ(*platform::ReadFile(outside), kSecret);
      EXPECT_EQ(h.readFile(".qen-instructions.yaml"), manifest);
      EXPECT_TRUE(h.service().PullRequests().empty());
    }
  }
}

TEST(ProjectPathsTest, InstallThroughAPromptDirectoryLinkedOutWritesNothing) {
  const fakes::TempDir elsewhere;
  RunHarness h;
  h.addTenant();
  h.storeLogin();
  h.service().AddPrompt(RunHarness::tenantID(), reviewPrompt());
  ASSERT_EQ(symlink(elsewhere.path().c_str(), ".qen-prompts"), 0);

  const auto outcome = h.run({"prompt", "install", "review"}, "1\n");
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(),
            "prompt file .qen-prompts/review.md for review lies outside the project directory");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  EXPECT_FALSE(h.exists("AGENTS.md"));
  EXPECT_FALSE(h.exists(".qen-instructions.yaml"));
}

// The manifest is read and replaced through a link, so a cloned project could point it at any
// file of the user's; only AGENTS.md itself may lead out of the project.
TEST(ProjectPathsTest, ManifestLinkedOutOfTheProjectIsNeverReadOrWritten) {
  const std::string outsideManifest = "version: 1\ninstructions:\n    - name: alpha\n";
  const std::vector<std::vector<std::string>> commands = {
      {"status"},
      {"instruction", "install", "beta"},
      {"instruction", "update", "alpha"},
      {"pr", "diff", "all"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const fakes::TempDir elsewhere;
    const std::string outside = elsewhere.file("config.yaml");
    {
      std::FILE* f = std::fopen(outside.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(outsideManifest.c_str(), f);
      std::fclose(f);
    }
    RunHarness h;
    h.addTenant();
    h.storeLogin();
    h.service().AddInstruction(RunHarness::tenantID(),
                               testing::makeInstruction("beta", "Beta", "b\n"));
    h.service().AddInstruction(RunHarness::tenantID(),
                               testing::makeInstruction("alpha", "Alpha", "a\n"));
    h.writeFile("AGENTS.md", "<qen:alpha>\n# Alpha\n\na\n</qen:alpha>\n");
    ASSERT_EQ(symlink(outside.c_str(), ".qen-instructions.yaml"), 0);

    const auto outcome = h.run(args, "1\n");
    ASSERT_FALSE(outcome.status.ok());
    EXPECT_EQ(outcome.status.error().Text(),
              "manifest file .qen-instructions.yaml lies outside the project directory");
    EXPECT_EQ(*platform::ReadFile(outside), outsideManifest);
    EXPECT_EQ(h.readFile("AGENTS.md"), "<qen:alpha>\n# Alpha\n\na\n</qen:alpha>\n");
  }
}

TEST(ProjectPathsTest, PathsInsideTheProjectStayAsTheyAre) {
  RunHarness h;
  ASSERT_EQ(mkdir("real", 0755), 0);
  ASSERT_EQ(symlink("real", "linked"), 0);
  const std::string& dir = h.projectDir();
  struct Case {
    const char* name;
    std::string stored;
    std::string want;  // empty: refused
  };
  const Case cases[] = {
      {"relative", ".qen-prompts/a.md", dir + "/.qen-prompts/a.md"},
      {"absolute inside", dir + "//x/../b.md", dir + "/b.md"},
      {"climbs out and back", "../" + platform::BasePath(dir) + "/c.md", dir + "/c.md"},
      {"link to a place inside", "linked/d.md", dir + "/linked/d.md"},
      {"the project directory itself", ".", ""},
      {"the root", "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = confinedPromptPath(dir, "p", c.stored);
    if (c.want.empty()) {
      EXPECT_FALSE(got.ok());
    } else {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace qen::qencli
