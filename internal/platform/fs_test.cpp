/*
 * Tests the fs functions against a fresh temporary directory for each test. The tests check
 * ReadFile's error texts, that ReadFilePieces agrees with ReadFile, and how WriteFileAtomically
 * treats modes and links. Failing writes must leave the old file and no temporary file behind, and
 * MakeDirs must create missing parents.
 */
#include "internal/platform/fs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "internal/platform/path.h"

namespace qen::platform {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qen-fs-XXXXXX").string();
    // mkdtemp replaces the Xs and creates the directory; TempDir's destructor removes it with
    // everything inside.
    path_ = mkdtemp(pattern.data());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { fs::remove_all(path_); }
  [[nodiscard]] std::string file(const std::string& name) const { return JoinPath({path_, name}); }
  // Sorted names let tests compare the whole listing, which shows that no temporary file was left
  // behind.
  [[nodiscard]] std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

mode_t permissionsOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(FsTest, ReadFileReportsMissingFile) {
  TempDir dir;
  auto r = ReadFile(dir.file("nope"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(IsNotExist(r.error()));
  EXPECT_EQ(r.error().Text(), "open " + dir.file("nope") + ": no such file or directory");
}

TEST(FsTest, ReadFileOfDirectoryFailsOtherwise) {
  TempDir dir;
  // The empty name makes a path to the temporary directory itself.
  auto r = ReadFile(dir.file(""));
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(IsNotExist(r.error()));
}

// Piece by piece, a file reads as ReadFile reads it, and fails with ReadFile's error.
TEST(FsTest, ReadFilePiecesReadsAndFailsAsReadFile) {
  TempDir dir;
  std::string big(200000, 'x');
  // 200000 bytes take four 65536-byte reads, and varying every seventh byte makes pieces joined
  // out of order compare unequal.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(WriteFileAtomically(dir.file("big"), big, 0600).ok());
  ASSERT_TRUE(WriteFileAtomically(dir.file("empty"), "", 0600).ok());
  // "nope" is missing and "" is the directory, so both error paths are compared as well as the two
  // readable files.
  for (const char* name : {"big", "empty", "nope", ""}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    std::string pieces;
    std::size_t size = 0;
    const Status read = ReadFilePieces(
        path, [&](std::size_t n) { size = n; }, [&](std::string_view piece) { pieces += piece; });
    const auto whole = ReadFile(path);
    ASSERT_EQ(read.ok(), whole.ok());
    if (whole.ok()) {
      EXPECT_EQ(pieces, *whole);
      EXPECT_EQ(size, whole->size());
    } else {
      EXPECT_EQ(read.error().Text(), whole.error().Text());
      EXPECT_EQ(IsNotExist(read.error()), IsNotExist(whole.error()));
    }
  }
}

TEST(FsTest, AtomicWriteCreatesWithModeAndKeepsExistingMode) {
  TempDir dir;
  const std::string path = dir.file("AGENTS.md");
  ASSERT_TRUE(WriteFileAtomically(path, "one", 0600).ok());
  EXPECT_EQ(permissionsOf(path), 0600u);
  // The file's own mode, 0640, must survive the rewrite even though 0600 is passed again.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "two", 0600).ok());
  EXPECT_EQ(*ReadFile(path), "two");
  EXPECT_EQ(permissionsOf(path), 0640u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"AGENTS.md"});
}

TEST(FsTest, AtomicWriteThroughSymlinkKeepsTheLink) {
  TempDir dir;
  ASSERT_TRUE(WriteFileAtomically(dir.file("CLAUDE.md"), "old", 0600).ok());
  ASSERT_EQ(symlink("CLAUDE.md", dir.file("AGENTS.md").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomically(dir.file("AGENTS.md"), "new", 0600).ok());
  struct stat st {};
  ASSERT_EQ(lstat(dir.file("AGENTS.md").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(*ReadFile(dir.file("CLAUDE.md")), "new");
}

TEST(FsTest, AtomicWriteIntoMissingDirectoryFails) {
  TempDir dir;
  auto s = WriteFileAtomically(dir.file("missing/AGENTS.md"), "x", 0600);
  ASSERT_FALSE(s.ok());
  // WriteFileAtomically's errors carry only the reason, here from the temporary file's open in the
  // missing directory.
  EXPECT_EQ(s.error().Text(), "no such file or directory");
}

// A write that runs into the file-size limit half way must leave the old file whole.
TEST(FsTest, AtomicWriteFailingHalfWayKeepsOldContent) {
  TempDir dir;
  const std::string path = dir.file("AGENTS.md");
  ASSERT_TRUE(WriteFileAtomically(path, "user text that must survive", 0600).ok());

  // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // 1024 bytes is above the old file's 27 bytes but below the 4096 written next, so the new
  // content fails part way.
  limited.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Status s = WriteFileAtomically(path, std::string(4096, 'x'), 0600);
  // The limit and the handler are restored before the result is asserted, so they are restored
  // even when the write did not fail.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "file too large");
  EXPECT_EQ(*ReadFile(path), "user text that must survive");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"AGENTS.md"});
}

TEST(FsTest, MakeDirsCreatesParents) {
  TempDir dir;
  ASSERT_TRUE(MakeDirs(dir.file("a/b/c"), 0755).ok());
  auto info = StatFile(dir.file("a/b/c"));
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->isDirectory);
  // The second call takes the path where the directory already exists and must still succeed.
  ASSERT_TRUE(MakeDirs(dir.file("a/b/c"), 0755).ok());
}

}  // namespace
}  // namespace qen::platform
