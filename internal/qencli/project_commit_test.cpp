#include "internal/qencli/project_commit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include "internal/base/io.h"
#include "internal/fakes/faulty_file_system.h"
#include "internal/fakes/temp_dir.h"
#include "internal/platform/fs.h"
#include "internal/qencli/project_state.h"
#include "internal/qencli/project_write.h"

namespace qen::qencli {
namespace {

model::Instruction instruction(std::string name, std::string content) {
  model::Instruction i;
  i.TechnicalName = std::move(name);
  i.Content = std::move(content);
  return i;
}

// Every file under dir by its relative path, with its bytes.
std::map<std::string, std::string> filesUnder(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    auto content = platform::ReadFile(e.path().string());
    EXPECT_TRUE(content.ok());
    files[std::filesystem::relative(e.path(), dir).string()] = content ? *content : "";
  }
  return files;
}

void writeFile(const std::string& path, const std::string& content) {
  ASSERT_TRUE(platform::WriteFileAtomically(path, content, 0644).ok());
}

// A project with an instruction and a prompt of its own, and a change of all three kinds of
// file: AGENTS.md and the manifest rewritten, one prompt removed and another one written.
class CommitTest : public ::testing::Test {
 protected:
  CommitTest() {
    writeFile(agents(), "# Mine\n\n<qen:a>\n# A\n</qen:a>\n");
    writeFile(dir_.file(".qen-instructions.yaml"),
              "version: 1\ninstructions:\n    - name: a\n      direct: true\nprompts:\n    - name: "
              "old\n      path: .qen-prompts/old.md\n");
    std::filesystem::create_directory(dir_.file(".qen-prompts"));
    writeFile(dir_.file(".qen-prompts/old.md"), "old prompt\n");
  }

  [[nodiscard]] std::string agents() const { return dir_.file("AGENTS.md"); }

  // Loads the project, changes it and returns the plan of the change.
  ProjectWritePlan changePlan() {
    auto state = loadProjectState(agents(), false);
    EXPECT_TRUE(state.ok()) << state.error().Text();
    state->Document.UpsertInstruction(instruction("b", "# B"));
    EXPECT_TRUE(state->Manifest.InstallInstruction("b").ok());
    EXPECT_TRUE(state->Manifest.RemovePrompt("old").ok());
    state->stagePromptRemoval("old", dir_.file(".qen-prompts/old.md"));
    EXPECT_TRUE(state->Manifest.InstallPrompt("new", ".qen-prompts/new.md").ok());
    state->stagePromptWrite("new", dir_.file(".qen-prompts/new.md"), "new prompt\n");
    auto plan = planProjectWrite(*state);
    EXPECT_TRUE(plan.ok()) << plan.error().Text();
    return *plan;
  }

  fakes::TempDir dir_;
};

TEST_F(CommitTest, FailureAtEveryStepLeavesTheOldOrTheNewProject) {
  const std::map<std::string, std::string> before = filesUnder(dir_.path());
  std::map<std::string, std::string> after;
  {
    fakes::TempDir scratch;
    // The new project, as an undisturbed commit writes it.
    const ProjectWritePlan plan = changePlan();
    ASSERT_TRUE(commitProjectWrite(plan).ok());
    after = filesUnder(dir_.path());
    ASSERT_NE(after, before);
    EXPECT_EQ(after.at(".qen-prompts/new.md"), "new prompt\n");
    EXPECT_FALSE(after.contains(".qen-prompts/old.md"));
  }
  const struct {
    const char* name;
    bool crash;
  } modes[] = {{"operation fails", false}, {"process dies", true}};
  for (const auto& mode : modes) {
    for (std::size_t step = 1;; ++step) {
      SCOPED_TRACE(::testing::Message() << mode.name << " at step " << step);
      ASSERT_LT(step, 100U);
      // Back to the old project.
      std::filesystem::remove_all(dir_.path());
      std::filesystem::create_directories(dir_.path());
      for (const auto& [name, content] : before) {
        std::filesystem::create_directories(std::filesystem::path(dir_.file(name)).parent_path());
        writeFile(dir_.file(name), content);
      }
      const ProjectWritePlan plan = changePlan();
      fakes::FaultyFileSystem fs(step, mode.crash);
      const Status s = commitProjectWrite(plan, fs);
      if (!fs.struck()) {
        ASSERT_TRUE(s.ok()) << s.error().Text();
        EXPECT_EQ(filesUnder(dir_.path()), after);
        break;
      }
      // The next run accepts the project, and finds it old or new, with nothing left over.
      auto next = loadProjectState(agents(), false);
      ASSERT_TRUE(next.ok()) << next.error().Text();
      const auto found = filesUnder(dir_.path());
      EXPECT_TRUE(found == before || found == after);
      if (!mode.crash && !s.ok() && found == after) {
        EXPECT_NE(s.error().Text().find("the next qen run completes it"), std::string::npos)
            << s.error().Text();
      }
    }
  }
}

// A full disk shows while staging, so nothing is replaced: here the last file of the commit,
// the new prompt, does not fit.
TEST_F(CommitTest, FullDiskReplacesNothing) {
  const std::map<std::string, std::string> before = filesUnder(dir_.path());
  ProjectWritePlan plan = changePlan();
  plan.files.back().content = std::string(8192, 'p');
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Status s = commitProjectWrite(plan);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(),
            "write prompt file " + dir_.file(".qen-prompts/new.md") + ": file too large");
  EXPECT_EQ(filesUnder(dir_.path()), before);
}

// Rewriting a user's project as root must leave the files the user's.
TEST_F(CommitTest, ReplacedFilesKeepTheirOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give files away";
  constexpr uid_t kUser = 4321;
  constexpr gid_t kGroup = 8765;
  ASSERT_EQ(chown(agents().c_str(), kUser, kGroup), 0);
  ASSERT_TRUE(commitProjectWrite(changePlan()).ok());
  struct stat st {};
  ASSERT_EQ(stat(agents().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 0777, 0644U);
}

// Stopped after AGENTS.md was replaced and before the manifest was: the files disagree until
// the next run completes the change.
TEST_F(CommitTest, DecidedCommitStoppedHalfWayIsCompletedByTheNextRun) {
  const ProjectWritePlan plan = changePlan();
  // Journal (3 steps), 3 staged files and a prompt directory (4), decision (3), first rename.
  fakes::FaultyFileSystem fs(12, true);
  ASSERT_FALSE(commitProjectWrite(plan, fs).ok());
  auto unfinished = hasUnfinishedCommit(platform::RealFileSystem(), dir_.path());
  ASSERT_TRUE(unfinished.ok());
  EXPECT_TRUE(*unfinished);
  EXPECT_EQ(*platform::ReadFile(agents()), *plan.files[0].content);
  EXPECT_NE(*platform::ReadFile(dir_.file(".qen-instructions.yaml")), *plan.files[1].content);

  auto next = loadProjectState(agents(), false);
  ASSERT_TRUE(next.ok()) << next.error().Text();
  EXPECT_TRUE(next->Manifest.findInstruction("b") != nullptr);
  EXPECT_EQ(next->PromptFiles.count("new"), 1U);
  EXPECT_FALSE(*hasUnfinishedCommit(platform::RealFileSystem(), dir_.path()));
  for (const auto& [name, content] : filesUnder(dir_.path()))
    EXPECT_NE(name.find(kCommitFilePrefix), 0U) << name;
}

// Several processes that each install their own instruction at the same time: every one of
// them is in the project afterwards.
TEST_F(CommitTest, ConcurrentInstallsLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kTrials = 5;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ProjectAccess access;
        access.Mode = platform::LockMode::Exclusive;
        auto state = loadProjectState(agents(), false, access);
        if (!state) _exit(2);
        const std::string name = "t" + std::to_string(trial) + "p" + std::to_string(p);
        state->Document.UpsertInstruction(instruction(name, "# " + name));
        if (!state->Manifest.InstallInstruction(name).ok()) _exit(3);
        // Widens the window between load and write in which an unlocked run loses updates.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        _exit(writeProjectState(*state).ok() ? 0 : 4);
      }
      children.push_back(pid);
    }
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    auto state = loadProjectState(agents(), false);
    ASSERT_TRUE(state.ok()) << state.error().Text();
    for (int p = 0; p < kProcesses; ++p) {
      const std::string name = "t" + std::to_string(trial) + "p" + std::to_string(p);
      EXPECT_TRUE(state->Manifest.findInstruction(name) != nullptr) << name;
      EXPECT_TRUE(state->Document.findBlock(name).has_value()) << name;
    }
  }
}

TEST_F(CommitTest, ReaderWaitsForAWriterAndSaysSo) {
  ProjectAccess writer;
  writer.Mode = platform::LockMode::Exclusive;
  auto held = loadProjectState(agents(), false, writer);
  ASSERT_TRUE(held.ok());

  StringWriter notices;
  ProjectAccess reader;
  reader.WaitNotices = &notices;
  reader.NoticeAfter = std::chrono::milliseconds(20);
  reader.GiveUpAfter = std::chrono::milliseconds(150);
  auto refused = loadProjectState(agents(), false, reader);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.error().Text(),
      "gave up after 0.15 seconds waiting for another qen process to finish with " + agents());
  EXPECT_EQ(notices.str(), "Waiting for another qen process to finish with " + agents() + "...\n");

  held->Lock.reset();
  EXPECT_TRUE(loadProjectState(agents(), false, reader).ok());
}

}  // namespace
}  // namespace qen::qencli
