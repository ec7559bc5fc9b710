/*
 * Tests FakeService::Start against real HTTP traffic sent through the curl transport. A taken port
 * is an error, and a TLS service serves the certificate it was given and can be verified with that
 * certificate as the only CA. Unusable certificate and key pairs are rejected with exact messages,
 * and the request and pull-request hooks fire in a fixed order. Each test runs after the fixture
 * calls ClearProxyEnvironment. Requests carry the bearer token "t", which each test that sends
 * requests first registers with AddToken.
 */
#include "internal/fakes/fake_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "internal/fakes/temp_dir.h"
#include "internal/fakes/test_certificate.h"
#include "internal/platform/fs.h"
#include "internal/platform/http_transport.h"

namespace qen::fakes {
namespace {

class FakeServiceStartTest : public testing::Test {
 protected:
  void SetUp() override { ClearProxyEnvironment(); }

  // The status and body of a request to the service.
  static std::pair<int, std::string> send(platform::HttpTransport& http, const std::string& method,
                                          const std::string& url,
                                          std::optional<std::string> body = std::nullopt) {
    auto response = http.Do({method, url, {{"Authorization", "Bearer t"}}, std::move(body)});
    // A transport failure shows up as status 0 with the error text as the body. No HTTP answer has
    // that status, so a comparison fails with a readable reason.
    if (!response) return {0, response.error().Text()};
    std::string text;
    std::string buf(4096, '\0');
    // Reads the body in 4 KiB pieces until Read returns an error or a count of 0. An error ends
    // the loop quietly and keeps the text read so far.
    for (auto n = response->Body->Read(buf.data(), buf.size()); n && *n > 0;
         n = response->Body->Read(buf.data(), buf.size())) {
      text.append(buf.data(), *n);
    }
    return {response->StatusCode, text};
  }
};

TEST_F(FakeServiceStartTest, APortInUseIsAnError) {
  FakeService first;
  // Asks for the port that the default-constructed first service already holds, so listening has
  // to fail.
  auto second = FakeService::Start({.Port = first.Port()});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "cannot listen on 127.0.0.1:" + std::to_string(first.Port()) +
                                       ": address already in use");
}

TEST_F(FakeServiceStartTest, ServesTheGivenCertificate) {
  auto certificate = NewTestCertificate();
  ASSERT_TRUE(certificate);
  auto service = FakeService::Start({.TLS = true,
                                     .CertificatePEM = certificate->CertificatePEM,
                                     .PrivateKeyPEM = certificate->PrivateKeyPEM});
  ASSERT_TRUE(service) << service.error().Text();
  EXPECT_EQ((*service)->CertificatePEM(), certificate->CertificatePEM);
  // rfind from position 0 can only match at the start, so this checks that the URL begins with the
  // https scheme and the loopback host.
  EXPECT_EQ((*service)->BaseURL().rfind("https://127.0.0.1:", 0), 0u);
  (*service)->AddToken("t");

  const TempDir dir;
  ASSERT_TRUE(platform::WriteFileAtomically(dir.file("ca.pem"), certificate->CertificatePEM, 0600));
  platform::HttpOptions httpOptions;
  httpOptions.CAFile = dir.file("ca.pem");
  auto http = platform::NewCurlTransport(httpOptions);
  // A service with no tenants answers the tenant list with an empty items array.
  EXPECT_EQ(send(*http, "GET", (*service)->BaseURL() + "/api/v1/tenants"),
            (std::pair<int, std::string>{200, R"({"items":[]})"}));
}

TEST_F(FakeServiceStartTest, UnusableCertificatesAreErrors) {
  auto certificate = NewTestCertificate();
  auto other = NewTestCertificate();
  ASSERT_TRUE(certificate && other);
  // Each case pairs a certificate and a key with the exact error that Start must return for them.
  const struct {
    const char* name;
    std::string cert;
    std::string key;
    const char* want;
  } cases[] = {
      {"not PEM", "hello", certificate->PrivateKeyPEM,
       "the TLS certificate holds no PEM certificate"},
      {"key missing", certificate->CertificatePEM, certificate->CertificatePEM,
       "the TLS key holds no PEM private key"},
      {"key of another certificate", certificate->CertificatePEM, other->PrivateKeyPEM,
       "the TLS key does not belong to the TLS certificate"},
  };
  for (const auto& c : cases) {
    // Puts the failing case's name into the assertion output.
    SCOPED_TRACE(c.name);
    auto service =
        FakeService::Start({.TLS = true, .CertificatePEM = c.cert, .PrivateKeyPEM = c.key});
    ASSERT_FALSE(service);
    EXPECT_EQ(service.error().Text(), c.want);
  }
}

TEST_F(FakeServiceStartTest, ReportsRequestsAndPullRequestsToItsHooks) {
  std::mutex mu;
  std::vector<std::string> log;
  FakeServiceOptions options;
  // With recording off, Requests() stays empty while pull requests are still kept, as the checks
  // below expect.
  options.RecordRequests = false;
  // The hooks may run on the service's threads, so both of them push under mu.
  options.OnRequest = [&](std::string_view method, std::string_view path, int status) {
    const std::lock_guard lock(mu);
    log.push_back(fmt::format("{} {} {}", method, path, status));
  };
  options.OnPullRequest = [&](const model::Tenant& tenant, const model::PullRequest& pr) {
    const std::lock_guard lock(mu);
    log.push_back(fmt::format("pull request {} {} {} {}", tenant.TechnicalName, pr.ChangeType,
                              pr.TechnicalName, pr.BaseVersion));
  };
  auto service = FakeService::Start(std::move(options));
  ASSERT_TRUE(service) << service.error().Text();
  FakeService& svc = **service;
  const model::UUID tenantID = model::UUID::Random();
  // Tenant "acme" holds instruction "style" at version 1.0.0. The pull request below updates it,
  // so the logged base version is 1.0.0.
  svc.AddTenant({tenantID, "acme", "Acme", {}, {}});
  svc.AddInstruction(tenantID, {{}, {}, "style", "Style", "x", {}, "1.0.0", {}, {}});
  svc.AddToken("t");

  auto http = platform::NewCurlTransport();
  const std::string prPath = "/api/v1/tenants/" + tenantID.String() + "/pull-requests";
  // A valid update request gives 201; only the status is compared.
  EXPECT_EQ(send(*http, "POST", svc.BaseURL() + prPath,
                 R"({"resource_type":"instruction","change_type":"update",)"
                 R"("technical_name":"style","proposed_version":"1.1.0"})")
                .first,
            201);
  // An unknown path answers 404 and is still reported to OnRequest.
  EXPECT_EQ(send(*http, "GET", svc.BaseURL() + "/nowhere").first, 404);

  EXPECT_TRUE(svc.Requests().empty());
  EXPECT_EQ(svc.PullRequests().size(), 1u);
  // A request is reported after its answer went out; stopping waits for every report.
  service->reset();
  // The lock matches the hooks' rule. The expected log shows that the pull request hook fired
  // before the POST's request report.
  const std::lock_guard lock(mu);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "pull request acme update style 1.0.0",
                     "POST " + prPath + " 201",
                     "GET /nowhere 404",
                 }));
}

}  // namespace
}  // namespace qen::fakes
