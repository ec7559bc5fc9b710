#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/io.h"
#include "internal/base/result.h"
#include "internal/model/records.h"

// qen-devserver: the fake instruction service as a program of its own, serving a data
// directory so that qen can be tried out without the real service.
namespace qen::devserver {

inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Options {
  std::string Listen = "127.0.0.1";
  int Port = 8080;
  std::string DataDir;  // empty: the shipped sample data
  std::optional<std::string> Email;
  std::optional<std::string> Password;
  std::string TLSCertFile;
  std::string TLSKeyFile;
  bool Verbose = false;
  bool Help = false;
};

// Reads the command line (without the program name).
Result<Options> ParseArgs(const std::vector<std::string>& args);

std::string Usage();

// What the process hands to Run.
struct Environment {
  // Where the shipped sample data may be, in order of preference.
  std::vector<std::string> SampleDataDirs;
  // Returns when the service should stop, with what stopped it ("SIGTERM").
  std::function<std::string()> WaitForStop;
};

// Runs the service until Environment::WaitForStop returns; gives the exit status. The facts
// a user needs, pull requests as they arrive and (with --verbose) requests go to `out`, which
// is written one whole line at a time; failures go to `err`.
int Run(const std::vector<std::string>& args, const Environment& env, Writer& out, Writer& err);

namespace detail {
// Whether an address to listen on keeps the service on this machine.
bool IsLoopback(std::string_view host);
// The console lines for an accepted pull request.
std::string PullRequestLines(const model::Tenant& tenant, const model::PullRequest& pullRequest);
}  // namespace detail

}  // namespace qen::devserver
