/*
 * Tests Run in-process: each run writes into StringWriters and gets an Environment whose
 * WaitForStop runs the test's client code against the served URL, then returns the stop reason.
 * Because WaitForStop is only called after the banner is written, the URL can be read back from
 * the output captured so far. The cases cover usage errors, help, data that cannot be found or
 * loaded, a full HTTP session with a pull request, HTTPS with a generated certificate, and which
 * listen addresses count as loopback.
 */
#include "cmd/devserver/devserver.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/text.h"
#include "internal/fakes/fake_service.h"
#include "internal/fakes/temp_dir.h"
#include "internal/fakes/test_certificate.h"
#include "internal/platform/fs.h"
#include "internal/qencli/client.h"

namespace qen::devserver {
namespace {

// The build supplies the sample directory as a macro; it is the default sample-directory list for
// run().
const std::string kSample = QEN_SAMPLE_DATA_DIR;

// The base URL on the line "Serving the Q.E.N. API at URL".
std::string servedURL(std::string_view out) {
  constexpr std::string_view kPrefix = "Serving the Q.E.N. API at ";
  const std::size_t at = out.find(kPrefix);
  // Empty when Run failed before printing the banner, so a callback then gets an empty URL.
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + kPrefix.size();
  // The URL ends at the line's newline; if none follows, find gives npos and substr takes the rest
  // of the text.
  return std::string(out.substr(start, out.find('\n', start) - start));
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the devserver; `whileServing` gets the served URL, and its return value is what
// stopped the service.
RunResult run(const std::vector<std::string>& args,
              const std::function<std::string(const std::string& url)>& whileServing = {},
              std::vector<std::string> sampleDirs = {kSample}) {
  StringWriter out;
  StringWriter err;
  Environment env;
  env.SampleDataDirs = std::move(sampleDirs);
  // Captures `out` by reference and reads it at the moment the service is serving. Without
  // `whileServing` it returns "test" at once, so the service stops immediately after the banner.
  env.WaitForStop = [&] { return whileServing ? whileServing(servedURL(out.str())) : "test"; };
  RunResult result;
  result.status = Run(args, env, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

class DevServerTest : public testing::Test {
 protected:
  void SetUp() override { fakes::ClearProxyEnvironment(); }
};

TEST_F(DevServerTest, BadCommandLinesAreUsageErrors) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* want;
  } cases[] = {
      {"unknown flag", {"--prot", "1"}, R"(unknown flag "--prot")"},
      {"argument", {"data"}, R"(unexpected argument "data")"},
      {"missing value", {"--port"}, "flag --port needs a value"},
      {"blank value", {"--data="}, "flag --data needs a value"},
      {"port not a number",
       {"--port", "80a"},
       R"(invalid port "80a": expected a number from 0 to 65535)"},
      {"port too large",
       {"--port=65536"},
       R"(invalid port "65536": expected a number from 0 to 65535)"},
      {"certificate without key",
       {"--tls-cert", "c.pem"},
       "flags --tls-cert and --tls-key go together"},
  };
  // Each bad command line must leave `out` empty and print exactly one error line with the --help
  // hint.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, fmt::format("qen-devserver: {} (see qen-devserver --help)\n", c.want));
  }
}

TEST_F(DevServerTest, HelpPrintsUsage) {
  // -h after a valid flag still prints help; port 1 is parsed but never bound.
  const RunResult r = run({"--port", "1", "-h"});
  EXPECT_EQ(r.status, kExitOK);
  EXPECT_EQ(r.out, Usage());
  EXPECT_EQ(r.err, "");
}

TEST_F(DevServerTest, DataThatCannotBeLoadedIsAFailure) {
  const fakes::TempDir dir;
  // An empty temporary directory passes findDataDir because it was given explicitly, and then
  // fails when account.yaml is opened.
  RunResult r = run({"--data", dir.path()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.err,
            "qen-devserver: open " + dir.path() + "/account.yaml: no such file or directory\n");

  // With no --data, both missing sample paths are searched and listed in the error in their given
  // order.
  r = run({}, {}, {dir.file("installed"), dir.file("source")});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.err, "qen-devserver: the shipped sample data is not installed (looked in " +
                       dir.file("installed") + ", " + dir.file("source") + "); pass --data DIR\n");
}

TEST_F(DevServerTest, ServesTheDataAndListsEachPullRequest) {
  model::PullRequest sent;
  // Port 0 gets a free port, and the flag credentials override the sample account.yaml.
  const RunResult r =
      run({"--port", "0", "--verbose", "--email", "me@example.com", "--password=pw"},
          [&](const std::string& url) {
            auto client = qencli::NewClient(url);
            auto token = client->Login("me@example.com", "pw");
            EXPECT_TRUE(token) << token.error().Text();
            // Returning a stop reason even on failure lets Run finish, so the test reports its
            // expectations instead of hanging.
            if (!token) return std::string("test");
            auto tenants = client->ListTenants(*token);
            EXPECT_TRUE(tenants && tenants->size() == 2);
            if (!tenants || tenants->empty()) return std::string("test");
            model::CreatePullRequestInput input;
            input.ResourceType = "instruction";
            input.ChangeType = "update";
            input.TechnicalName = "code-style";
            input.ProposedVersion = "1.3.0";
            input.CommitMessage = "Tighten\nnaming";
            auto pr = client->CreatePullRequest(tenants->front().ID.String(), *token, input);
            EXPECT_TRUE(pr) << pr.error().Text();
            if (pr) sent = *pr;
            return std::string("test");
          });
  EXPECT_EQ(r.status, kExitOK);
  EXPECT_EQ(r.err, "");
  const std::string url = servedURL(r.out);
  ASSERT_TRUE(StartsWith(url, "http://127.0.0.1:")) << r.out;
  const std::string tenantID = sent.TenantID.String();
  // Expects the whole console output. The pull-request lines come before that request's verbose
  // status line, and the commit message shows its newline escaped. The counts are those of the
  // shipped sample data.
  EXPECT_EQ(r.out, fmt::format(R"(Serving the Q.E.N. API at {0}
Point qen at it: export QEN_API_URL={0}
Demo account e-mail: me@example.com
Demo account password: pw
Data directory: {1} (2 tenants, 15 instructions, 2 profiles, 2 prompts)
Listening on 127.0.0.1 only: the service cannot be reached from other machines
Pull requests are listed here as they arrive. Press Ctrl-C to stop.
POST /api/v1/auth/login 200
GET /api/v1/tenants 200
Pull request {2} in tenant acme: update instruction "code-style", proposed version "1.3.0"
  Commit message: "Tighten\nnaming"
POST /api/v1/tenants/{3}/pull-requests 201
Stopped on test; 1 pull request was received.
)",
                               url, kSample, sent.ID.String(), tenantID));
}

TEST_F(DevServerTest, ServesHTTPSWithTheGivenCertificate) {
  auto certificate = fakes::NewTestCertificate();
  ASSERT_TRUE(certificate);
  const fakes::TempDir dir;
  ASSERT_TRUE(
      platform::WriteFileAtomically(dir.file("cert.pem"), certificate->CertificatePEM, 0600));
  ASSERT_TRUE(platform::WriteFileAtomically(dir.file("key.pem"), certificate->PrivateKeyPEM, 0600));

  bool signedIn = false;
  const RunResult r =
      run({"--port=0", "--tls-cert", dir.file("cert.pem"), "--tls-key", dir.file("key.pem")},
          [&](const std::string& url) {
            qencli::ClientOptions options;
            // The client is told to trust the self-signed test certificate directly.
            options.CAFile = dir.file("cert.pem");
            // No --email or --password is given, so these credentials must match the sample
            // account.yaml.
            auto token = qencli::NewClient(url, options)->Login("demo@example.com", "qen-demo");
            EXPECT_TRUE(token) << token.error().Text();
            signedIn = token.ok();
            return std::string("SIGINT");
          });
  EXPECT_EQ(r.status, kExitOK);
  EXPECT_TRUE(signedIn);
  EXPECT_TRUE(StartsWith(servedURL(r.out), "https://127.0.0.1:")) << r.out;
  EXPECT_NE(r.out.find("\nIf qen does not trust the certificate yet: export SSL_CERT_FILE=" +
                       dir.file("cert.pem") + "\n"),
            std::string::npos)
      << r.out;

  // The key file given as the certificate is read without trouble, so the failure comes when the
  // service starts, with exit status 1.
  const RunResult bad =
      run({"--port=0", "--tls-cert", dir.file("key.pem"), "--tls-key", dir.file("key.pem")});
  EXPECT_EQ(bad.status, kExitFailure);
  EXPECT_EQ(bad.err, "qen-devserver: the TLS certificate holds no PEM certificate\n");
}

TEST(IsLoopbackTest, OnlyLoopbackAddressesKeepTheServiceLocal) {
  // Accepted: any 127.x.x.x address, the name localhost, and ::1 in short or full form.
  for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "::1", "0:0:0:0:0:0:0:1"}) {
    EXPECT_TRUE(detail::IsLoopback(host)) << host;
  }
  // Rejected: wildcard addresses, private addresses, names that only look like 127, and
  // IPv4-mapped IPv6.
  for (const char* host : {"0.0.0.0", "::", "192.168.1.5", "127.example.com", "::ffff:10.0.0.1"}) {
    EXPECT_FALSE(detail::IsLoopback(host)) << host;
  }
}

}  // namespace
}  // namespace qen::devserver
