#include "internal/qencli/project_write.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "internal/fakes/temp_dir.h"
#include "internal/platform/fs.h"
#include "internal/qencli/project_state.h"

namespace qen::qencli {
namespace {

void writeFile(const std::string& path, const std::string& content) {
  ASSERT_TRUE(platform::WriteFileAtomically(path, content, 0644).ok());
}

// Found by fuzzing: removing block b joined "x <qen:" and "c> y" into a new start tag, so the
// user's text became part of block c and the next update of c deleted it.
TEST(ProjectWriteCheckTest, RemovalThatWouldFormANewTagWritesNothing) {
  fakes::TempDir dir;
  const std::string agents = "x <qen:<qen:b>\n# B\n</qen:b>c> y\n\n<qen:c>\n# C\n</qen:c>\n";
  const std::string manifest =
      "version: 1\ninstructions:\n    - name: b\n      direct: true\n    - name: c\n      "
      "direct: true\n";
  writeFile(dir.file("AGENTS.md"), agents);
  writeFile(dir.file(".qen-instructions.yaml"), manifest);
  auto state = loadProjectState(dir.file("AGENTS.md"), false);
  ASSERT_TRUE(state.ok()) << state.error().Text();
  ASSERT_TRUE(state->Manifest.RemoveInstruction("b").ok());
  state->Document.RemoveBlock("b");

  const Status s = writeProjectState(*state);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "check before writing " + dir.file("AGENTS.md") +
                                  ": removing a block would join the text around it into a new "
                                  "<qen:c> tag; nothing was written");
  EXPECT_EQ(*platform::ReadFile(dir.file("AGENTS.md")), agents);
  EXPECT_EQ(*platform::ReadFile(dir.file(".qen-instructions.yaml")), manifest);
}

TEST(ProjectWriteCheckTest, BlockContentThatWouldNotReadBackWritesNothing) {
  fakes::TempDir dir;
  writeFile(dir.file("AGENTS.md"), "# Mine\n");
  auto state = loadProjectState(dir.file("AGENTS.md"), false);
  ASSERT_TRUE(state.ok());
  // Content holding its own end tag would end the block early.
  state->Document.upsertBlock({"a", "one\n</qen:a>\ntwo"});
  ASSERT_TRUE(state->Manifest.InstallInstruction("a").ok());
  auto plan = planProjectWrite(*state);
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().Text(), "check before writing " + dir.file("AGENTS.md") +
                                     ": block a would read back with other content; nothing "
                                     "was written");
}

// The check compares the rendered file's blocks with the ones in memory without a second copy
// of the file: every content that reads back passes, and one that does not is refused.
TEST(ProjectWriteCheckTest, BlockContentsThatReadBackPass) {
  struct Case {
    const char* name;
    std::string content;
    bool readsBack;
  };
  const Case cases[] = {
      {"plain", "one\ntwo", true},
      {"empty", "", true},
      {"starts with LF", "\nx", true},
      {"starts with CR LF", "\r\nx", true},
      {"ends with LF", "x\n", true},
      {"ends with CR LF", "x\r\n", true},
      // A last CR goes with the end tag's LF, as it always has.
      {"ends with CR", "x\r", true},
      {"holds another block", "<qen:b>\nin\n</qen:b>", true},
      {"is its own end tag", "</qen:a>", false},
      {"holds its own end tag", "one\n</qen:a>\ntwo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir dir;
    writeFile(dir.file("AGENTS.md"), "# Mine\n");
    auto state = loadProjectState(dir.file("AGENTS.md"), false);
    ASSERT_TRUE(state.ok());
    state->Document.upsertBlock({"a", c.content});
    ASSERT_TRUE(state->Manifest.InstallInstruction("a").ok());
    auto plan = planProjectWrite(*state);
    if (c.readsBack) {
      EXPECT_TRUE(plan.ok()) << plan.error().Text();
    } else {
      ASSERT_FALSE(plan.ok());
      EXPECT_EQ(plan.error().Text(), "check before writing " + dir.file("AGENTS.md") +
                                         ": block a would read back with other content; "
                                         "nothing was written");
    }
  }
}

// A writer keeps the manifest file's text and what it read as, so that writing the same
// manifest back needs no second reading; a reader keeps nothing.
TEST(ProjectWriteCheckTest, WriterKeepsTheLoadedManifest) {
  fakes::TempDir dir;
  writeFile(dir.file("AGENTS.md"), "<qen:a>\nx\n</qen:a>\n");
  const std::string manifest = "version: 1\ninstructions:\n    - name: a\n      direct: true\n";
  writeFile(dir.file(".qen-instructions.yaml"), manifest);

  {
    auto reader = loadProjectState(dir.file("AGENTS.md"), false);
    ASSERT_TRUE(reader.ok()) << reader.error().Text();
    EXPECT_EQ(reader->ManifestAsLoaded, nullptr);
  }

  ProjectAccess exclusive;
  exclusive.Mode = platform::LockMode::Exclusive;
  auto writer = loadProjectState(dir.file("AGENTS.md"), false, exclusive);
  ASSERT_TRUE(writer.ok()) << writer.error().Text();
  ASSERT_NE(writer->ManifestAsLoaded, nullptr);
  EXPECT_EQ(writer->ManifestAsLoaded->Text, manifest);
  EXPECT_EQ(writer->ManifestAsLoaded->Manifest, writer->Manifest);

  // A change is still written as it is: only an unchanged manifest skips the second reading.
  writer->Document.upsertBlock({"b", "y"});
  ASSERT_TRUE(writer->Manifest.InstallInstruction("b").ok());
  auto plan = planProjectWrite(*writer);
  ASSERT_TRUE(plan.ok()) << plan.error().Text();
  ASSERT_EQ(plan->files.size(), 2u);
  EXPECT_EQ(plan->files[1].content,
            "version: 1\ninstructions:\n    - name: a\n      direct: true\n    - name: b\n"
            "      direct: true\n");
}

// Only a manifest equal to the one loaded skips validation; it is still rendered, not copied,
// and one changed after loading is validated and normalised as before.
TEST(ProjectWriteCheckTest, ManifestEqualToTheLoadedOneIsRenderedWithoutValidatingAgain) {
  const std::string written = "version: 1\ninstructions:\n    - name: a\n      direct: true\n";
  struct Case {
    const char* name;
    std::string loaded;
    std::function<void(agentsfile::Manifest&)> change;
    std::string want;  // the manifest's planned content, or the error
  };
  const Case cases[] = {
      {"unchanged, in the written form", written, [](agentsfile::Manifest&) {}, written},
      {"unchanged, in another form", "instructions:\n  - {direct: true, name: a}\nversion: 1\n",
       [](agentsfile::Manifest&) {}, written},
      {"changed so that it needs normalising", written,
       [](agentsfile::Manifest& m) { m.Instructions[0].Name = " a"; }, written},
      {"changed into an invalid manifest", written,
       [](agentsfile::Manifest& m) { m.Instructions[0].Direct = false; },
       "render {d}/.qen-instructions.yaml: manifest instruction a must be direct or owned by at "
       "least one profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir dir;
    writeFile(dir.file("AGENTS.md"), "<qen:a>\nx\n</qen:a>\n");
    writeFile(dir.file(".qen-instructions.yaml"), c.loaded);
    ProjectAccess exclusive;
    exclusive.Mode = platform::LockMode::Exclusive;
    auto writer = loadProjectState(dir.file("AGENTS.md"), false, exclusive);
    ASSERT_TRUE(writer.ok()) << writer.error().Text();
    c.change(writer->Manifest);
    auto plan = planProjectWrite(*writer);
    std::string want = c.want;
    if (auto at = want.find("{d}"); at != std::string::npos) want.replace(at, 3, dir.path());
    if (!plan.ok()) {
      EXPECT_EQ(plan.error().Text(), want);
      continue;
    }
    ASSERT_EQ(plan->files.size(), 2u);
    EXPECT_EQ(plan->files[1].content, want);
  }
}

// Devices, FIFOs and sockets in place of a project file fail at once with one line, instead of
// reading /dev/zero until memory runs out or waiting forever for a FIFO's writer.
TEST(ProjectWriteCheckTest, NonRegularProjectFilesFailFast) {
  const struct Case {
    const char* name;
    const char* file;  // replaced by the odd one
    enum { Fifo, LinkToDevZero, LinkToFifo } kind;
    const char* want;  // after the project directory and "/"
  } cases[] = {
      {"AGENTS.md is a FIFO", "AGENTS.md", Case::Fifo,
       "read {d}/AGENTS.md: open {d}/AGENTS.md: not a regular file"},
      {"AGENTS.md links to /dev/zero", "AGENTS.md", Case::LinkToDevZero,
       "read {d}/AGENTS.md: open {d}/AGENTS.md: not a regular file"},
      {"manifest is a FIFO", ".qen-instructions.yaml", Case::Fifo,
       "read {d}/.qen-instructions.yaml: open {d}/.qen-instructions.yaml: not a regular file"},
      {"prompt is a FIFO", ".qen-prompts/p.md", Case::Fifo,
       "prompt file {d}/.qen-prompts/p.md for p is not a regular file"},
      // A link out of the project is refused as such; one to a FIFO inside is followed.
      {"prompt links to a FIFO", ".qen-prompts/p.md", Case::LinkToFifo,
       "prompt file {d}/.qen-prompts/p.md for p is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir dir;
    writeFile(dir.file("AGENTS.md"), "# Mine\n");
    writeFile(dir.file(".qen-instructions.yaml"),
              "version: 1\nprompts:\n    - name: p\n      path: .qen-prompts/p.md\n");
    std::filesystem::create_directory(dir.file(".qen-prompts"));
    writeFile(dir.file(".qen-prompts/p.md"), "prompt\n");
    const std::string odd = dir.file(c.file);
    ASSERT_EQ(unlink(odd.c_str()), 0);
    switch (c.kind) {
      case Case::Fifo:
        ASSERT_EQ(mkfifo(odd.c_str(), 0600), 0);
        break;
      case Case::LinkToDevZero:
        ASSERT_EQ(symlink("/dev/zero", odd.c_str()), 0);
        break;
      case Case::LinkToFifo:
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        ASSERT_EQ(symlink(dir.file("fifo").c_str(), odd.c_str()), 0);
        break;
    }

    const auto start = std::chrono::steady_clock::now();
    auto state = loadProjectState(dir.file("AGENTS.md"), false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(state.ok());
    std::string want = c.want;
    for (auto at = want.find("{d}"); at != std::string::npos; at = want.find("{d}"))
      want.replace(at, 3, dir.path());
    EXPECT_EQ(state.error().Text(), want);
  }
}

// The lock and the look for an unfinished commit keep out of the way of the usual message when
// the project's directory is a file.
TEST(ProjectWriteCheckTest, DirectoryThatIsAFileFailsAsBefore) {
  fakes::TempDir dir;
  writeFile(dir.file("file"), "x");
  const std::string agents = dir.file("file/AGENTS.md");
  const std::string want = fmt::format("read {0}: open {0}: not a directory", agents);
  for (const auto mode : {platform::LockMode::Shared, platform::LockMode::Exclusive}) {
    ProjectAccess access;
    access.Mode = mode;
    auto state = loadProjectState(agents, true, access);
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error().Text(), want);
  }
}

}  // namespace
}  // namespace qen::qencli
