#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/platform/system.h"

namespace qen::qencli {

// One kept login, under the normalised base URL of its service.
struct StoredAuth {
  std::string APIURL;
  std::string Email;
  std::string Token;
};

// The logins a user chose to keep, one per service base URL. Every operation normalises the
// URL it is given (normalizeAPIURL).
class AuthStore {
 public:
  virtual ~AuthStore() = default;
  virtual Status Clear(std::string_view apiURL) = 0;
  // No login for the URL is not an error.
  virtual Result<std::optional<StoredAuth>> Load(std::string_view apiURL) = 0;
  virtual Status Save(const StoredAuth& auth) = 0;
  // Every kept login, ordered by URL.
  virtual Result<std::vector<StoredAuth>> List() = 0;
};

// Receives one line for the user, without its line feed.
using WarningSink = std::function<void(std::string_view line)>;

// The store in one JSON file that only its owner may read, replaced whole on every change.
// A blank path selects $HOME/.qen-cli/auth.json. Nothing is read or created yet. When the file
// is found readable by others (or, for the default path, its directory open to others), it is
// tightened to 0600 (0700) before it is read and `warn` is told once.
Result<std::unique_ptr<AuthStore>> NewFileAuthStore(std::string_view path,
                                                    const platform::System& system,
                                                    WarningSink warn = {});

// The URL without surrounding white space and without trailing "/" characters; nothing else
// changes.
std::string normalizeAPIURL(std::string_view apiURL);

}  // namespace qen::qencli
