/*
 * Runs the fake instruction service as a program of its own. Run parses the flags with ParseArgs,
 * picks the data directory (the flag, else the first existing sample directory) and loads it. It
 * then starts fakes::FakeService with the address, the port, the optional TLS files and two
 * console callbacks. The account and the loaded tenants are added only after Start succeeds; then
 * a banner of sign-in facts is printed and the main thread blocks in Environment::WaitForStop.
 * Server threads and the main thread all write through one LockedWriter, and the pull-request
 * count is read before the service is reset.
 */
#include "cmd/devserver/devserver.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <utility>

#include "internal/base/text.h"
#include "internal/fakes/fake_data.h"
#include "internal/fakes/fake_service.h"
#include "internal/platform/fs.h"
#include "internal/platform/path.h"

namespace qen::devserver {

namespace {

constexpr std::string_view kProgram = "qen-devserver";

// Server threads and the main thread share the console; each line is written whole.
class LockedWriter final : public Writer {
 public:
  // Holds the target by reference, so the target must outlive this writer; in Run the console
  // wraps `out`, which outlives it.
  explicit LockedWriter(Writer& target) : target_(target) {}
  Status Write(std::string_view data) override {
    // The lock is held for the whole Write, so the text of one call reaches the target in one
    // piece even when OnPullRequest and OnRequest fire on server threads while the main thread
    // prints.
    const std::lock_guard lock(mu_);
    return target_.Write(data);
  }

 private:
  std::mutex mu_;
  Writer& target_;
};

Result<int> parsePort(std::string_view text) {
  int port = -1;
  // from_chars must consume the whole text: "80a" stops at 'a', so `end` falls short and it is
  // rejected. "65536" parses but fails the range check, and "-1" parses to -1 and fails `port <
  // 0`.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Port 0 is accepted on purpose: the service then picks a free port, which BaseURL reports
  // later.
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return Error(fmt::format("invalid port {}: expected a number from 0 to 65535", Quote(text)));
  }
  return port;
}

Result<std::string> findDataDir(const Options& options, const Environment& env) {
  // An explicit --data wins without being checked here; a missing or empty directory fails later
  // in LoadServiceData, with an error such as "open DIR/account.yaml: no such file or directory".
  if (!options.DataDir.empty()) return platform::CleanPath(options.DataDir);
  // The directories are tried in order and the first existing one wins; a path that cannot be
  // stat'ed or is a plain file is skipped silently.
  for (const std::string& dir : env.SampleDataDirs) {
    auto info = platform::StatFile(dir);
    if (info && info->isDirectory) return platform::CleanPath(dir);
  }
  // Lists every searched directory in order, so the user sees where the sample data was expected.
  return Error(
      fmt::format("the shipped sample data is not installed (looked in {}); pass --data DIR",
                  Join(env.SampleDataDirs, ", ")));
}

// Totals across all tenants for the banner, e.g. "2 tenants, 15 instructions, 2 profiles, 2
// prompts".
std::string summary(const fakes::ServiceData& data) {
  std::size_t instructions = 0;
  std::size_t profiles = 0;
  std::size_t prompts = 0;
  for (const auto& tenant : data.Tenants) {
    instructions += tenant.Instructions.size();
    profiles += tenant.Profiles.size();
    prompts += tenant.Prompts.size();
  }
  return fmt::format("{} tenants, {} instructions, {} profiles, {} prompts", data.Tenants.size(),
                     instructions, profiles, prompts);
}

struct TLSFiles {
  std::string certificatePEM;
  std::string privateKeyPEM;
};

// The certificate is read first, so when both files are unreadable only its error is reported. The
// contents are not checked here; a file without a PEM certificate fails later, when the service
// starts.
Result<TLSFiles> readTLSFiles(const Options& options) {
  auto cert = platform::ReadFile(options.TLSCertFile);
  if (!cert) return cert.error();
  auto key = platform::ReadFile(options.TLSKeyFile);
  if (!key) return key.error();
  return TLSFiles{std::move(*cert), std::move(*key)};
}

}  // namespace

namespace detail {

bool IsLoopback(std::string_view host) {
  // Only the literal name "localhost" counts; other host names are not resolved, so
  // "127.example.com" is not loopback.
  if (host == "localhost") return true;
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string PullRequestLines(const model::Tenant& tenant, const model::PullRequest& pullRequest) {
  // The user-supplied strings go through Quote, so a commit message "Tighten\nnaming" prints
  // escaped and stays on one console line.
  return fmt::format(
      "Pull request {} in tenant {}: {} {} {}, proposed version {}\n  Commit message: {}\n",
      pullRequest.ID.String(), tenant.TechnicalName, pullRequest.ChangeType,
      pullRequest.ResourceType, Quote(pullRequest.TechnicalName),
      Quote(pullRequest.ProposedVersion), Quote(pullRequest.CommitMessage));
}

}  // namespace detail

// Flags take "--name value" or "--name=value". -h, --help and --verbose are matched whole, so
// "--verbose=x" is an unknown flag. Later flags overwrite earlier ones, and parsing goes on after
// -h, so an error after it still fails.
Result<Options> ParseArgs(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      options.Help = true;
      continue;
    }
    if (arg == "--verbose") {
      options.Verbose = true;
      continue;
    }
    if (!StartsWith(arg, "--")) return Error(fmt::format("unexpected argument {}", Quote(arg)));
    std::string_view name = arg;
    std::optional<std::string> value;
    // Splits at the first '=', so "--password=a=b" gives the value "a=b".
    if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    }
    const bool known = name == "--data" || name == "--port" || name == "--listen" ||
                       name == "--email" || name == "--password" || name == "--tls-cert" ||
                       name == "--tls-key";
    if (!known) return Error(fmt::format("unknown flag {}", Quote(name)));
    if (!value) {
      if (i + 1 == args.size()) return Error(fmt::format("flag {} needs a value", name));
      // The next argument is taken as it is, even one starting with "--": "--email --verbose" sets
      // the e-mail to "--verbose".
      value = args[++i];
    }
    // Blank and all-space values are rejected, "--data=" included; a value that passes is stored
    // untrimmed.
    if (TrimSpace(*value).empty()) return Error(fmt::format("flag {} needs a value", name));
    if (name == "--port") {
      auto port = parsePort(*value);
      if (!port) return port.error();
      options.Port = *port;
    } else if (name == "--data") {
      options.DataDir = *value;
    } else if (name == "--listen") {
      options.Listen = *value;
    } else if (name == "--email") {
      options.Email = *value;
    } else if (name == "--password") {
      options.Password = *value;
    } else if (name == "--tls-cert") {
      options.TLSCertFile = *value;
    } else {
      // Only --tls-key can reach this branch, because the known check admits just seven names.
      options.TLSKeyFile = *value;
    }
  }
  // The pair is checked after the loop, so the two flags may appear in any order, but one without
  // the other is a usage error.
  if (options.TLSCertFile.empty() != options.TLSKeyFile.empty()) {
    return Error("flags --tls-cert and --tls-key go together");
  }
  return options;
}

std::string Usage() {
  return R"(Usage: qen-devserver [flags]

Serves the Q.E.N. instruction service API from a directory of files, so that qen can be
tried out without the real service. Pull requests are accepted, listed on the console and
kept in memory only; nothing is written. It has no real security: keep it on your machine.

Flags:
  --data DIR         the data directory (default: the sample data shipped with qen)
  --port N           the port to listen on; 0 picks a free one (default 8080)
  --listen ADDRESS   the address to listen on (default 127.0.0.1); any other than a
                     loopback address makes the service reachable from the network
  --email EMAIL      the e-mail to sign in with (default: from account.yaml)
  --password TEXT    the password to sign in with (default: from account.yaml)
  --tls-cert FILE    serve HTTPS with this PEM certificate (with --tls-key)
  --tls-key FILE     the PEM private key of the certificate
  --verbose          print one line per request
  -h, --help         print this help

Data directory:
  account.yaml                          email, password
  tenants/NAME/tenant.yaml              readable_name, id (optional)
  tenants/NAME/instructions/NAME.md     front matter (readable_name, version, tags, id),
                                        then the Markdown content
  tenants/NAME/profiles/NAME.yaml       readable_name, description, version, id, and
                                        instructions: names, or name + version_constraint
  tenants/NAME/prompts/NAME/prompt.md   front matter (readable_name, version, id,
                                        templating_enabled, variables), then the content
  tenants/NAME/prompts/NAME/files/      the prompt's extra files

Front matter is YAML between a first line "---" and the next line "---". IDs that are not
given are derived from the tenant, the kind and the name, and stay the same between runs.

Stop it with Ctrl-C.
)";
}

// Returns kExitUsage for command-line errors (with a --help hint), kExitFailure for data, TLS or
// start failures, and kExitOK after --help or a normal stop.
int Run(const std::vector<std::string>& args, const Environment& env, Writer& out, Writer& err) {
  const auto fail = [&err](int status, const Error& error) {
    (void)err.Write(fmt::format("{}: {}\n", kProgram, error.Text()));
    return status;
  };
  auto options = ParseArgs(args);
  if (!options) {
    (void)err.Write(
        fmt::format("{}: {} (see {} --help)\n", kProgram, options.error().Text(), kProgram));
    return kExitUsage;
  }
  if (options->Help) {
    (void)out.Write(Usage());
    return kExitOK;
  }
  auto dataDir = findDataDir(*options, env);
  if (!dataDir) return fail(kExitFailure, dataDir.error());
  auto data = fakes::LoadServiceData(*dataDir);
  if (!data) return fail(kExitFailure, data.error());
  // Each of the two flags overrides its own field of account.yaml independently.
  const std::string email = options->Email.value_or(data->Account.Email);
  const std::string password = options->Password.value_or(data->Account.Password);

  LockedWriter console(out);
  fakes::FakeServiceOptions serviceOptions;
  serviceOptions.Host = options->Listen;
  serviceOptions.Port = options->Port;
  serviceOptions.RecordRequests = false;
  if (!options->TLSCertFile.empty()) {
    auto tls = readTLSFiles(*options);
    if (!tls) return fail(kExitFailure, tls.error());
    serviceOptions.TLS = true;
    serviceOptions.CertificatePEM = std::move(tls->certificatePEM);
    serviceOptions.PrivateKeyPEM = std::move(tls->privateKeyPEM);
  }
  // Runs on server threads and captures the console by reference; the console lives until Run
  // returns, which is after the service is reset.
  serviceOptions.OnPullRequest = [&console](const model::Tenant& tenant,
                                            const model::PullRequest& pullRequest) {
    (void)console.Write(detail::PullRequestLines(tenant, pullRequest));
  };
  if (options->Verbose) {
    serviceOptions.OnRequest = [&console](std::string_view method, std::string_view path,
                                          int status) {
      (void)console.Write(fmt::format("{} {} {}\n", method, path, status));
    };
  }
  auto service = fakes::FakeService::Start(std::move(serviceOptions));
  if (!service) return fail(kExitFailure, service.error());
  (*service)->AddUser(email, password, "devserver-" + model::UUID::Random().String());
  fakes::AddServiceData(**service, *data);

  // BaseURL carries the port actually bound, so with --port 0 the banner shows the chosen port;
  // the tests read the URL back from this first line.
  const std::string url = (*service)->BaseURL();
  std::string facts = fmt::format(
      "Serving the Q.E.N. API at {0}\n"
      "Point qen at it: export QEN_API_URL={0}\n"
      "Demo account e-mail: {1}\n"
      "Demo account password: {2}\n"
      "Data directory: {3} ({4})\n",
      url, email, password, *dataDir, summary(*data));
  if (!options->TLSCertFile.empty()) {
    facts += fmt::format("If qen does not trust the certificate yet: export SSL_CERT_FILE={}\n",
                         options->TLSCertFile);
  }
  // Decided from the --listen text alone; a non-loopback address gets both a line in the banner
  // and a warning on `err`.
  if (detail::IsLoopback(options->Listen)) {
    facts +=
        fmt::format("Listening on {} only: the service cannot be reached from other machines\n",
                    options->Listen);
  } else {
    facts += fmt::format("Listening on {}: the service can be reached from the network\n",
                         options->Listen);
    (void)err.Write(fmt::format(
        "{}: warning: listening on {} makes the service reachable from the network, and it has "
        "no real security: a demo password and no access control\n",
        kProgram, options->Listen));
  }
  facts += "Pull requests are listed here as they arrive. Press Ctrl-C to stop.\n";
  (void)console.Write(facts);

  const std::string reason = env.WaitForStop();
  // Counted before the reset, because resetting destroys the service that holds the pull requests.
  const std::size_t pullRequests = (*service)->PullRequests().size();
  // After the reset no callback can fire any more, so the stop line below is the last console
  // output.
  service->reset();
  (void)console.Write(fmt::format("Stopped on {}; {} pull request{} received.\n", reason,
                                  pullRequests, pullRequests == 1 ? " was" : "s were"));
  return kExitOK;
}

}  // namespace qen::devserver
