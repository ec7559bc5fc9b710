/*
 * Tests the file-backed login store against real files under a temporary home, with a fake system
 * whose HOME points there. The fixture builds a store on the default path, and its helpers read,
 * write and list that file directly, bypassing the store. The cases cover the exact file layout
 * and modes, URL normalisation, lenient decoding, Clear, refused input, damaged files, and errors
 * that never quote a token. They also cover permission tightening with its single warning, a
 * failed write that keeps the old file, unusable paths, concurrent saves from several processes,
 * and non-regular files in place of the store.
 */
#include "internal/qencli/auth_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "internal/fakes/temp_dir.h"

namespace qen::qencli {
namespace {

class AuthStoreTest : public testing::Test {
 protected:
  // HOME is set before the store is made, because a blank path is resolved to the home directory
  // at construction.
  AuthStoreTest() {
    system_.env["HOME"] = home_.path();
    auto store = NewFileAuthStore("", system_);
    EXPECT_TRUE(store.ok());
    store_ = std::move(*store);
  }

  [[nodiscard]] std::string dir() const { return home_.file(".qen-cli"); }
  [[nodiscard]] std::string file() const { return home_.file(".qen-cli/auth.json"); }

  [[nodiscard]] std::string content() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Writes the store file as raw bytes, creating the directory with the process's default mode, so
  // tests can plant any content, including invalid JSON.
  void put(const std::string& text) const {
    std::filesystem::create_directories(dir());
    std::ofstream(file(), std::ios::binary) << text;
  }

  // Lists the store directory so a test can see that no temporary auth-*.json file was left
  // behind; the names are sorted for comparison.
  [[nodiscard]] std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Only permission and special bits are kept from st_mode, so a file at 0600 compares as 0600U.
  static mode_t permissionsOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  fakes::TempDir home_;
  platform::FakeSystem system_;
  std::unique_ptr<AuthStore> store_;
};

TEST_F(AuthStoreTest, FileLayoutAndPermissions) {
  ASSERT_TRUE(
      store_->Save({" https://b.example.com/api// ", " dev@example.com ", " tok<1> "}).ok());
  ASSERT_TRUE(store_->Save({"https://a.example.com", "a@example.com", "tok-a"}).ok());
  EXPECT_EQ(content(), R"({
  "entries": {
    "https://a.example.com": {
      "api_url": "https://a.example.com",
      "email": "a@example.com",
      "token": "tok-a"
    },
    "https://b.example.com/api": {
      "api_url": "https://b.example.com/api",
      "email": "dev@example.com",
      "token": "tok\u003c1\u003e"
    }
  }
}
)");
  EXPECT_EQ(permissionsOf(dir()), 0700U);
  EXPECT_EQ(permissionsOf(file()), 0600U);
  // Only the store remains; the temporary file was renamed, not copied.
  EXPECT_EQ(entries(), std::vector<std::string>{"auth.json"});

  // A later save replaces the entry for the same URL.
  ASSERT_TRUE(store_->Save({"https://a.example.com/", "a@example.com", "tok-a2"}).ok());
  auto a = store_->Load("https://a.example.com");
  ASSERT_TRUE(a.ok() && a->has_value());
  EXPECT_EQ((*a)->Token, "tok-a2");
}

TEST_F(AuthStoreTest, LoadNormalisesTheURL) {
  ASSERT_TRUE(store_->Save({"https://api.example.com", "dev@example.com", "tok"}).ok());
  // Leading spaces, trailing slashes and the trailing line feed are all stripped before the
  // lookup.
  auto found = store_->Load("  https://api.example.com///\n");
  ASSERT_TRUE(found.ok()) << found.error().Text();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->APIURL, "https://api.example.com");
  EXPECT_EQ((*found)->Email, "dev@example.com");
  EXPECT_EQ((*found)->Token, "tok");

  // Host case, an extra path segment and the scheme each make a different key, so the lookup is an
  // exact string match after normalisation.
  for (const char* other :
       {"https://API.example.com", "https://api.example.com/v1", "http://api.example.com"}) {
    SCOPED_TRACE(other);
    auto none = store_->Load(other);
    ASSERT_TRUE(none.ok()) << none.error().Text();
    EXPECT_FALSE(none->has_value());
  }
}

TEST_F(AuthStoreTest, ReadingIsLenient) {
  const struct {
    const char* name;
    const char* file;
    std::optional<StoredAuth> want;
  } cases[] = {
      {"empty object", "{}", std::nullopt},
      {"null entries", R"({"entries": null, "other": [1]})", std::nullopt},
      {"entry without api_url", R"({"entries": {"https://x": {"email": "e", "token": "t"}}})",
       StoredAuth{"https://x", "e", "t"}},
      {"keys in another case",
       R"({"Entries": {"https://x": {"API_URL": "elsewhere", "EMAIL": "e", "Token": "t"}}})",
       StoredAuth{"https://x", "e", "t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.file);
    auto r = store_->Load("https://x");
    ASSERT_TRUE(r.ok()) << r.error().Text();
    ASSERT_EQ(r->has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ((*r)->APIURL, c.want->APIURL);
      EXPECT_EQ((*r)->Email, c.want->Email);
      EXPECT_EQ((*r)->Token, c.want->Token);
    }
  }

  // An empty store is never rewritten by Clear.
  put(R"({"entries": null})");
  // An empty store makes Clear return before writing, so the planted text survives byte for byte.
  ASSERT_TRUE(store_->Clear("https://x").ok());
  EXPECT_EQ(content(), R"({"entries": null})");
}

TEST_F(AuthStoreTest, Clear) {
  // Without a file nothing is created.
  ASSERT_TRUE(store_->Clear("https://a").ok());
  EXPECT_FALSE(std::filesystem::exists(dir()));

  ASSERT_TRUE(store_->Save({"https://a", "a@x", "ta"}).ok());
  ASSERT_TRUE(store_->Save({"https://b", "b@x", "tb"}).ok());
  const std::string both = content();
  // An unknown URL rewrites the same entries.
  put(both + "\n");
  ASSERT_TRUE(store_->Clear("https://c").ok());
  EXPECT_EQ(content(), both);

  ASSERT_TRUE(store_->Clear("https://a/").ok());
  EXPECT_EQ(content().find("https://a\""), std::string::npos);
  auto b = store_->Load("https://b");
  ASSERT_TRUE(b.ok() && b->has_value());

  // The last entry takes the file with it; the directory stays.
  ASSERT_TRUE(store_->Clear(" https://b ").ok());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(std::filesystem::is_directory(dir()));
}

TEST_F(AuthStoreTest, Refusals) {
  ASSERT_TRUE(store_->Save({"https://a", "a@x", "ta"}).ok());
  const std::string before = content();
  const struct {
    const char* name;
    std::function<Status()> call;
    const char* want;
  } cases[] = {
      {"load blank url", [&] { return Status(store_->Load(" / ").error()); },
       "api url is required"},
      {"clear blank url", [&] { return store_->Clear(""); }, "api url is required"},
      {"save blank url",
       [&] {
         // "//" loses all its slashes and becomes empty.
         return store_->Save({"//", "a@x", "t"});
       },
       "api url, email, and token are required"},
      {"save blank email",
       [&] {
         return store_->Save({"https://a", " ", "t"});
       },
       "api url, email, and token are required"},
      {"save blank token",
       [&] {
         return store_->Save({"https://b", "b@x", "\t"});
       },
       "api url, email, and token are required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status s = c.call();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(), c.want);
    // Every refusal comes before any write, so the file keeps its earlier bytes.
    EXPECT_EQ(content(), before);
  }
}

TEST_F(AuthStoreTest, UnparsableStoreBlocksEveryOperation) {
  // The cases are an empty file, a truncated object, an array root, and a token of the wrong type.
  // Each must fail Load, Save and Clear with the same message and leave the file untouched.
  for (const char* broken :
       {"", "{\"entries\": {", "[]", R"({"entries": {"https://a": {"token": 5}}})"}) {
    SCOPED_TRACE(broken);
    put(broken);
    // Every error message must begin with this text.
    const std::string prefix = "parse " + file() + ": json";
    auto loaded = store_->Load("https://a");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().Text().rfind(prefix, 0), 0U) << loaded.error().Text();
    const Status saved = store_->Save({"https://a", "a@x", "t"});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().Text(), loaded.error().Text());
    const Status cleared = store_->Clear("https://a");
    ASSERT_FALSE(cleared.ok());
    EXPECT_EQ(cleared.error().Text(), loaded.error().Text());
    EXPECT_EQ(content(), broken);
  }
  put("");
  EXPECT_EQ(store_->Load("https://a").error().Text(),
            "parse " + file() + ": json: unexpected end of input");
}

// Each damaged file contains the token, and the error message must not contain even a
// four-character piece of it.
TEST_F(AuthStoreTest, ADamagedStoreIsNeverQuoted) {
  const std::string token = "stored-token-0123456789";
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"cut inside the token", R"({"entries": {"https://a": {"token": ")" + token},
      {"token as a bare word", R"({"entries": {"https://a": {"token": )" + token + "}}}"},
      {"garbage after the token", R"({"entries": {"https://a": {"token": ")" + token + R"("}}} x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.file);
    auto loaded = store_->Load("https://a");
    ASSERT_FALSE(loaded.ok());
    const std::string text = loaded.error().Text();
    EXPECT_EQ(text.rfind("parse " + file() + ": json: ", 0), 0U) << text;
    // Writing the bound as i + 4 <= size avoids unsigned underflow. The 23-character token gives
    // 20 windows, at offsets 0 to 19.
    for (std::size_t i = 0; i + 4 <= token.size(); ++i) {
      EXPECT_EQ(text.find(token.substr(i, 4)), std::string::npos) << text;
    }
  }
}

// Each case starts from a fresh home with chosen modes. Both modes must end at 0700 and 0600, and
// the warning must name exactly the paths whose mode changed.
TEST(AuthStorePermissionsTest, AStoreOpenToOthersIsTightenedWithOneWarning) {
  struct Case {
    const char* name;
    mode_t dirMode;
    mode_t fileMode;
    const char* dirChange;   // nullptr: not changed
    const char* fileChange;  // nullptr: not changed
  };
  const Case cases[] = {
      {"file readable by all", 0700, 0644, nullptr, "from 0644 to 0600"},
      {"file readable by the group", 0700, 0640, nullptr, "from 0640 to 0600"},
      {"directory open", 0755, 0600, "from 0755 to 0700", nullptr},
      {"both", 0775, 0666, "from 0775 to 0700", "from 0666 to 0600"},
      {"private already", 0700, 0600, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fakes::TempDir home;
    platform::FakeSystem system;
    system.env["HOME"] = home.path();
    const std::string dir = home.file(".qen-cli");
    const std::string file = home.file(".qen-cli/auth.json");
    std::filesystem::create_directories(dir);
    std::ofstream(file) << R"({"entries": {"https://a": {"email": "e", "token": "t"}}})";
    ASSERT_EQ(::chmod(dir.c_str(), c.dirMode), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);

    std::vector<std::string> warnings;
    auto store = NewFileAuthStore(
        "", system, [&warnings](std::string_view line) { warnings.emplace_back(line); });
    ASSERT_TRUE(store.ok());
    // Two loads through the same store must produce at most one warning.
    for (int i = 0; i < 2; ++i) {
      auto loaded = (*store)->Load("https://a");
      ASSERT_TRUE(loaded.ok() && loaded->has_value());
      EXPECT_EQ((*loaded)->Token, "t");
    }

    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700U);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    std::vector<std::string> changes;
    if (c.dirChange != nullptr) changes.push_back(dir + " " + c.dirChange);
    if (c.fileChange != nullptr) changes.push_back(file + " " + c.fileChange);
    if (changes.empty()) {
      EXPECT_TRUE(warnings.empty());
      continue;
    }
    // The directory's change is listed before the file's, joined by " and ".
    std::string want = "warning: the login store was open to other users; changed " + changes[0];
    if (changes.size() > 1) want += " and " + changes[1];
    EXPECT_EQ(warnings, std::vector<std::string>{want});
  }
}

// With an explicit path, the directory at 0755 stays as it is while the file at 0644 is still
// tightened.
TEST(AuthStorePermissionsTest, AGivenPathLeavesItsDirectoryAlone) {
  const fakes::TempDir home;
  platform::FakeSystem system;
  const std::string file = home.file("store.json");
  std::ofstream(file) << "{}";
  ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  auto store = NewFileAuthStore(file, system);
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE((*store)->Load("https://a").ok());
  struct stat st {};
  ASSERT_EQ(::stat(home.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755U);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600U);
}

TEST_F(AuthStoreTest, FailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(store_->Save({"https://a", "a@x", "ta"}).ok());
  const std::string before = content();

  // A file size limit below the new content makes the write of the temporary file fail.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = before.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status s = store_->Save({"https://b", "b@x", "tb"});
  // The limit and the signal handler are restored before any assertion, so a failure cannot leave
  // them in place for later tests.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(s.ok());
  // \w{6} stands for the six characters mkostemps fills into the temporary name.
  const std::regex want("write auth store temp file: write " + dir() +
                        R"(/auth-\w{6}\.json: file too large)");
  EXPECT_TRUE(std::regex_match(s.error().Text(), want)) << s.error().Text();
  EXPECT_EQ(content(), before);
  // The temporary file was unlinked when the write failed.
  EXPECT_EQ(entries(), std::vector<std::string>{"auth.json"});
}

TEST_F(AuthStoreTest, PlacesThatCannotHoldTheStore) {
  std::ofstream(home_.file("file")) << "a file";
  ASSERT_EQ(symlink("missing/target", home_.file("dangling").c_str()), 0);
  const struct {
    const char* name;
    std::string path;
    std::string want;
  } cases[] = {
      {"parent is a file", home_.file("file/auth.json"),
       "read " + home_.file("file/auth.json") + ": open " + home_.file("file/auth.json") +
           ": not a directory"},
      {"directory cannot be made", home_.file("dangling/sub/auth.json"),
       "create auth store directory: mkdir " + home_.file("dangling/sub") +
           ": no such file or directory"},
      {"temporary file cannot be made", home_.file("dangling/auth.json"),
       "create auth store temp file: open " + home_.file("dangling/auth-*.json") +
           ": no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = NewFileAuthStore(c.path, system_);
    ASSERT_TRUE(store.ok());
    const Status s = (*store)->Save({"https://a", "a@x", "t"});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(), c.want);
  }
}

TEST(NewFileAuthStoreTest, Paths) {
  fakes::TempDir home;
  platform::FakeSystem system;
  // A blank path needs HOME, which this fake system does not define.
  auto noHome = NewFileAuthStore(" ", system);
  ASSERT_FALSE(noHome.ok());
  EXPECT_EQ(noHome.error().Text(), "resolve home directory: $HOME is not defined");

  // A given path is cleaned, not trimmed, and nothing is created before the first save.
  auto given = NewFileAuthStore(home.file("./a/../b//store.json"), system);
  ASSERT_TRUE(given.ok());
  EXPECT_FALSE(std::filesystem::exists(home.file("b")));
  ASSERT_TRUE((*given)->Save({"https://a", "a@x", "t"}).ok());
  EXPECT_TRUE(std::filesystem::exists(home.file("b/store.json")));
}

TEST(NormalizeAPIURLTest, Cases) {
  // Case is kept; only outer white space and trailing slashes go.
  EXPECT_EQ(normalizeAPIURL(" \thttps://Api.Example.com/v1/// \n"), "https://Api.Example.com/v1");
  // Only slashes normalise to an empty string.
  EXPECT_EQ(normalizeAPIURL("///"), "");
  // White space is trimmed first, so the space inside "/ /" stays once the last slash is removed.
  EXPECT_EQ(normalizeAPIURL("https://a/ /"), "https://a/ ");
}

// Sign-ins in several processes at once each keep their login; none overwrites another.
TEST_F(AuthStoreTest, ConcurrentSavesLoseNothing) {
  // Six forked children each open their own store on the same default file and save a distinct
  // URL. The exit status reports whether the Save succeeded.
  constexpr int kProcesses = 6;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto store = NewFileAuthStore("", system_);
      const std::string n = std::to_string(p);
      // _exit ends the child without running exit handlers or static destructors inherited from
      // the test process.
      _exit(store && (*store)->Save({"https://s" + n, "u" + n + "@x", "t" + n}).ok() ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Every child's login must be present; a read-modify-write without the lock could drop some of
  // them.
  for (int p = 0; p < kProcesses; ++p) {
    const std::string n = std::to_string(p);
    auto found = store_->Load("https://s" + n);
    ASSERT_TRUE(found.ok()) << found.error().Text();
    EXPECT_TRUE(found->has_value()) << n;
  }
  // One file remains, so no temporary file was left behind.
  EXPECT_EQ(entries(), std::vector<std::string>{"auth.json"});
}

// A FIFO or a device in place of the store fails at once instead of blocking or reading on.
TEST_F(AuthStoreTest, NonRegularStoreFailsFast) {
  const struct {
    const char* name;
    bool fifo;  // else a symbolic link to /dev/zero
  } cases[] = {{"FIFO", true}, {"link to /dev/zero", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(dir());
    std::filesystem::remove(file());
    // Each case replaces the store with a FIFO or with a symbolic link to /dev/zero.
    ASSERT_EQ(c.fifo ? mkfifo(file().c_str(), 0600) : symlink("/dev/zero", file().c_str()), 0);
    // Load and Save must both fail with the same message from reading, rather than block on the
    // FIFO or read on endlessly.
    const std::string want = "read " + file() + ": open " + file() + ": not a regular file";
    auto loaded = store_->Load("https://a");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().Text(), want);
    const Status saved = store_->Save({"https://a", "a@x", "t"});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().Text(), want);
  }
}

}  // namespace
}  // namespace qen::qencli
