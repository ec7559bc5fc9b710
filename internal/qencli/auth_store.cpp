/*
 * Keeps saved logins in one JSON file keyed by normalised API URL, behind the AuthStore interface.
 * Every operation reads the whole file through read(), which first tightens permissions once per
 * store object, then parses and decodes the file. Save and Clear take an exclusive lock on the
 * directory, change the decoded map, and hand it to write(). write() encodes the map into a new
 * temporary file in the same directory, syncs it and renames it over the store. A TempFile removes
 * that temporary file on any early return, so a failed write leaves the old store as it was.
 */
#include "internal/qencli/auth_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "internal/base/text.h"
#include "internal/model/json_codec.h"
#include "internal/platform/file_lock.h"
#include "internal/platform/fs.h"
#include "internal/platform/path.h"

namespace qen::qencli {

std::string normalizeAPIURL(std::string_view apiURL) {
  return std::string(TrimRightChars(TrimSpace(apiURL), "/"));
}

namespace {

// The stored logins by normalised URL, in ascending byte order as they are written.
using Entries = std::map<std::string, StoredAuth>;

// The file: {"entries": {URL: {"api_url": URL, "email": ..., "token": ...}, ...}}.
Result<Entries> decodeStoreFile(const nlohmann::json& root) {
  const model::JSONPath rootPath;
  // A JSON null document counts as a store without logins.
  if (root.is_null()) return Entries{};
  if (!root.is_object())
    return rootPath.Fail(std::string("expected object, got ") + root.type_name());
  const nlohmann::json* entries = nullptr;
  // An exact "entries" key is preferred. Only without one is a key accepted through
  // KeyMatchesFold, and when several keys match, the last one iterated wins.
  if (auto it = root.find("entries"); it != root.end()) {
    entries = &*it;
  } else {
    for (const auto& [key, value] : root.items()) {
      if (model::KeyMatchesFold(key, "entries")) entries = &value;
    }
  }
  Entries out;
  // A missing or null entries member is an empty store, not an error.
  if (entries == nullptr || entries->is_null()) return out;
  const model::JSONPath entriesPath(rootPath, "entries");
  if (!entries->is_object())
    return entriesPath.Fail(std::string("expected object, got ") + entries->type_name());
  static constexpr auto kFields = std::make_tuple(model::Field("api_url", &StoredAuth::APIURL),
                                                  model::Field("email", &StoredAuth::Email),
                                                  model::Field("token", &StoredAuth::Token));
  // Each entry is keyed by its member name; the api_url inside the record is read, but Load and
  // List answer with the key instead. The first entry that ReadRecord rejects fails the whole
  // file.
  for (const auto& [url, value] : entries->items()) {
    const model::JSONPath entryPath(entriesPath, url);
    StoredAuth auth;
    if (auto s = model::ReadRecord(value, auth, entryPath, kFields); !s) return s.error();
    out.emplace(url, std::move(auth));
  }
  return out;
}

// Two spaces per level and a final line feed.
std::string encodeStoreFile(const Entries& entries) {
  if (entries.empty()) return "{\n  \"entries\": {}\n}\n";
  std::string out = "{\n  \"entries\": {\n";
  bool first = true;
  // Entries come out in map order, so the same logins give the same bytes whatever order they were
  // saved in.
  for (const auto& [url, auth] : entries) {
    if (!first) out += ",\n";
    first = false;
    out += "    ";
    model::WriteJSON(out, url);
    out += ": {\n      \"api_url\": ";
    model::WriteJSON(out, auth.APIURL);
    out += ",\n      \"email\": ";
    model::WriteJSON(out, auth.Email);
    out += ",\n      \"token\": ";
    model::WriteJSON(out, auth.Token);
    out += "\n    }";
  }
  out += "\n  }\n}\n";
  return out;
}

Status writeAll(int fd, std::string_view data, const std::string& path) {
  // write may accept only part of the data, and the rest is sent from where it stopped: 300 of
  // 1000 bytes leaves 700 for the next call. A call interrupted by a signal is simply repeated.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::SystemError(errno, "write", path);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  // The contents are synced before the caller renames the file over the store.
  if (::fsync(fd) != 0) return platform::SystemError(errno, "sync", path);
  return {};
}

// A new temporary file that is closed and deleted again unless it was renamed away.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // After a successful rename, the temporary path names the store itself, so it must not be
  // unlinked then.
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  int close() {
    // fd_ becomes -1 so the destructor does not close the descriptor a second time, even when this
    // close failed.
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void renamed() { renamed_ = true; }

 private:
  int fd_;
  std::string path_;
  bool renamed_ = false;
};

// A parse error without the input the parser quotes ("last read: '..."), which could be a
// piece of a token.
std::string withoutQuotedInput(std::string_view text) {
  // Without the marker, find returns npos and substr keeps the whole text.
  const std::size_t quoted = text.find("; last read");
  return std::string(text.substr(0, quoted));
}

class fileAuthStore final : public AuthStore {
 public:
  fileAuthStore(std::string path, bool ownDirectory, WarningSink warn)
      : path_(std::move(path)), ownDirectory_(ownDirectory), warn_(std::move(warn)) {}

  Status Clear(std::string_view apiURL) override {
    const std::string url = normalizeAPIURL(apiURL);
    if (url.empty()) return Error("api url is required");
    // The lock covers the read as well as the write, so a concurrent Save cannot land in between
    // and then be overwritten.
    auto lock = lockStore();
    if (!lock) return lock.error();
    auto entries = read();
    if (!entries) return entries.error();
    // A store with no entries is left untouched rather than rewritten, even when its file holds
    // something like {"entries": null}.
    if (entries->empty()) return {};
    entries->erase(url);
    // Clearing a URL that is not stored still rewrites the remaining entries in the canonical
    // layout.
    if (!entries->empty()) return write(*entries);
    // Removing the last login deletes the file instead of writing an empty store, and a file that
    // is already gone is not an error. The directory stays.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      return Error::System(errno, platform::SystemErrorText(errno))
          .Wrap(fmt::format("remove {}", path_));
    }
    return {};
  }

  // Load takes no lock. write replaces the file by rename, so a reader opens either the old file
  // or the new one.
  Result<std::optional<StoredAuth>> Load(std::string_view apiURL) override {
    const std::string url = normalizeAPIURL(apiURL);
    if (url.empty()) return Error("api url is required");
    auto entries = read();
    if (!entries) return entries.error();
    const auto it = entries->find(url);
    if (it == entries->end()) return std::optional<StoredAuth>();
    // The URL returned is the normalised lookup key, not the api_url stored inside the entry.
    return std::optional<StoredAuth>(StoredAuth{url, it->second.Email, it->second.Token});
  }

  Status Save(const StoredAuth& auth) override {
    // Email and token are trimmed like the URL, so a value of only white space counts as missing.
    StoredAuth entry{normalizeAPIURL(auth.APIURL), std::string(TrimSpace(auth.Email)),
                     std::string(TrimSpace(auth.Token))};
    if (entry.APIURL.empty() || entry.Email.empty() || entry.Token.empty()) {
      return Error("api url, email, and token are required");
    }
    // The directory must exist to be locked; a failure shows again, explained, when writing.
    (void)platform::MakeDirs(platform::DirPath(path_), 0700);
    auto lock = lockStore();
    if (!lock) return lock.error();
    auto entries = read();
    if (!entries) return entries.error();
    (*entries)[entry.APIURL] = std::move(entry);
    return write(*entries);
  }

  Result<std::vector<StoredAuth>> List() override {
    auto entries = read();
    if (!entries) return entries.error();
    std::vector<StoredAuth> logins;
    logins.reserve(entries->size());
    // The map is local and dropped afterwards, so its strings are moved out rather than copied.
    for (auto& [url, entry] : *entries)
      logins.push_back(StoredAuth{url, std::move(entry.Email), std::move(entry.Token)});
    return logins;
  }

 private:
  // Two sign-ins that save at once must not lose one login: read, change and write happen
  // under an exclusive lock on the store's directory.
  Result<platform::DirectoryLock> lockStore() const {
    return platform::LockDirectory(platform::DirPath(path_), platform::LockMode::Exclusive, {});
  }

  Result<Entries> read() {
    // Permissions are tightened before the first read, so a token others could read is closed off
    // before this process uses it.
    tightenPermissions();
    auto content = platform::ReadFile(path_);
    if (!content) {
      // A store file that does not exist is an empty store.
      if (platform::IsNotExist(content.error())) return Entries{};
      return content.error().Wrap(fmt::format("read {}", path_));
    }
    auto json = model::ParseJSON(std::string_view(*content));
    // The parser's message loses the input it quotes before it is wrapped, so a token from a
    // damaged file does not reach error output.
    if (!json)
      return Error(withoutQuotedInput(json.error().Text())).Wrap(fmt::format("parse {}", path_));
    auto entries = decodeStoreFile(*json);
    if (!entries) return entries.error().Wrap(fmt::format("parse {}", path_));
    return entries;
  }

  // A token that others can read is as good as theirs: close the store before it is used, once
  // per run. A failure to tighten leaves the file as it was; reading it still works.
  void tightenPermissions() {
    // The flag is set before any check. A first call that finds no file therefore ends the
    // checking for this object too.
    if (tightened_) return;
    tightened_ = true;
    std::vector<std::string> changes;
    const auto tighten = [&changes](const std::string& path, mode_t mode) {
      struct stat st {};
      // lstat and the link test leave symbolic links, and whatever they point to, unchanged.
      if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
      // Only group or other permission bits cause a change; a path already at 0700 or 0600 passes.
      if ((st.st_mode & 077) == 0) return;
      if (::chmod(path.c_str(), mode) != 0) return;
      // For a file at 0644 this records "<path> from 0644 to 0600"; the old mode keeps its special
      // bits in the four octal digits.
      changes.push_back(fmt::format("{} from {:04o} to {:04o}", path, st.st_mode & 07777, mode));
    };
    struct stat file {};
    // Nothing is tightened while the store file does not exist.
    if (::stat(path_.c_str(), &file) != 0) return;
    // The directory is tightened only for the default path, whose directory belongs to the store;
    // a given path's directory is left alone. It is listed before the file in the warning.
    if (ownDirectory_) tighten(platform::DirPath(path_), 0700);
    tighten(path_, 0600);
    if (changes.empty() || !warn_) return;
    warn_(fmt::format("warning: the login store was open to other users; changed {}",
                      Join(changes, " and ")));
  }

  Status write(const Entries& entries) const {
    const std::string dir = platform::DirPath(path_);
    if (auto s = platform::MakeDirs(dir, 0700); !s)
      return s.error().Wrap("create auth store directory");
    const std::string content = encodeStoreFile(entries);

    std::string pattern = platform::JoinPath({dir, "auth-XXXXXX.json"});
    // mkostemps keeps the last five characters, ".json", as a suffix and replaces the six X's
    // before them. O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd < 0) {
      // The message names the pattern with a wildcard rather than the template buffer.
      return platform::SystemError(errno, "open", platform::JoinPath({dir, "auth-*.json"}))
          .Wrap("create auth store temp file");
    }
    TempFile temp(fd, pattern);
    // The mode is set explicitly, so the new file ends up 0600 whatever the umask is.
    if (::fchmod(temp.fd(), 0600) != 0) {
      return platform::SystemError(errno, "chmod", temp.path())
          .Wrap("set auth store temp file permissions");
    }
    if (auto s = writeAll(temp.fd(), content, temp.path()); !s)
      return s.error().Wrap("write auth store temp file");
    if (temp.close() != 0)
      return platform::SystemError(errno, "close", temp.path()).Wrap("close auth store temp file");
    // Within one directory, rename replaces the store in one step, so no reader sees a partly
    // written file.
    if (::rename(temp.path().c_str(), path_.c_str()) != 0) {
      const int err = errno;
      return Error::System(err, fmt::format("rename {} {}: {}", temp.path(), path_,
                                            platform::SystemErrorText(err)))
          .Wrap(fmt::format("replace {}", path_));
    }
    temp.renamed();
    return {};
  }

  std::string path_;
  // True only when the default path was chosen; it allows tightenPermissions to change the
  // directory.
  bool ownDirectory_;
  WarningSink warn_;
  bool tightened_ = false;
};

}  // namespace

Result<std::unique_ptr<AuthStore>> NewFileAuthStore(std::string_view path,
                                                    const platform::System& system,
                                                    WarningSink warn) {
  std::string chosen;
  // A path of only white space also selects the default. A given path is not trimmed, only
  // cleaned.
  const bool ownDirectory = TrimSpace(path).empty();
  if (!ownDirectory) {
    chosen = std::string(path);
  } else {
    auto home = system.HomeDir();
    if (!home) return home.error().Wrap("resolve home directory");
    chosen = platform::JoinPath({*home, ".qen-cli/auth.json"});
  }
  return std::unique_ptr<AuthStore>(
      std::make_unique<fileAuthStore>(platform::CleanPath(chosen), ownDirectory, std::move(warn)));
}

}  // namespace qen::qencli
