#include "internal/platform/http_transport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <regex>

#include "internal/fakes/fake_service.h"

namespace qen::platform {
namespace {

using namespace std::chrono_literals;
using fakes::Endpoint;
using fakes::FakeService;
using fakes::Fault;

class HttpTransportTest : public testing::Test {
 protected:
  void SetUp() override { fakes::ClearProxyEnvironment(); }

  static Result<std::string> readBody(HttpResponse& response, std::size_t chunk = 4096) {
    std::string body;
    std::string buf(chunk, '\0');
    for (;;) {
      auto n = response.Body->Read(buf.data(), buf.size());
      if (!n) return n.error();
      if (*n == 0) return body;
      body.append(buf.data(), *n);
    }
  }
};

TEST_F(HttpTransportTest, SendsTheRequestAsGivenAndStreamsTheAnswer) {
  FakeService svc;
  std::string big(300000, 'x');
  big.front() = '[';
  big.back() = ']';
  svc.SetFault(Endpoint::ListPrompts, Fault::Raw(200, big, "application/octet-stream"));
  auto http = NewCurlTransport();

  HttpRequest post{"POST",
                   svc.BaseURL() + "/elsewhere",
                   {{"Content-Type", "application/json"}, {"X-Test", "1"}},
                   std::string(5000, 'b')};
  auto refused = http->Do(post);
  ASSERT_TRUE(refused.ok()) << refused.error().Text();
  EXPECT_EQ(refused->StatusCode, 404);
  EXPECT_EQ(*readBody(*refused), R"({"error":"not found"})");

  auto got = http->Do({"GET", svc.BaseURL() + "/api/v1/tenants/t/prompts", {}, std::nullopt});
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->StatusCode, 200);
  auto body = readBody(*got, 1000);
  ASSERT_TRUE(body.ok()) << body.error().Text();
  EXPECT_EQ(*body, big);

  const auto requests = svc.Requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Path, "/elsewhere");
  EXPECT_EQ(requests[0].Body, std::string(5000, 'b'));
  EXPECT_EQ(requests[0].Header("content-type"), "application/json");
  EXPECT_EQ(requests[0].Header("X-Test"), "1");
  EXPECT_EQ(requests[0].Header("Expect"), std::nullopt);
  EXPECT_EQ(requests[1].Method, "GET");
  EXPECT_EQ(requests[1].Body, "");
  EXPECT_EQ(requests[1].Header("Content-Type"), std::nullopt);
  // One transport keeps its connection for the next request.
  EXPECT_EQ(requests[0].RemotePort, requests[1].RemotePort);
}

TEST_F(HttpTransportTest, UnusableURLs) {
  auto http = NewCurlTransport();
  const struct {
    const char* url;
    const char* want;
  } cases[] = {
      {"", R"(GET "": Bad scheme)"},
      {"127.0.0.1:8080/api", R"(GET "127.0.0.1:8080/api": Unsupported URL scheme)"},
      {"api.example.com/v1", R"(GET "api.example.com/v1": Bad scheme)"},
      {"file:///etc/passwd", R"(GET "file:///etc/passwd": unsupported protocol scheme "file")"},
      {"http://exa mple.com/", R"(GET "http://exa mple.com/": Bad hostname)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = http->Do({"GET", c.url, {}, std::nullopt});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), c.want);
  }
}

TEST_F(HttpTransportTest, UnreachablePort) {
  auto r = NewCurlTransport()->Do(
      {"POST", "http://127.0.0.1:1/api/v1/auth/login", {}, std::string("{}")});
  ASSERT_FALSE(r.ok());
  const std::regex want(
      R"(POST "http://127\.0\.0\.1:1/api/v1/auth/login": Failed to connect to 127\.0\.0\.1 port 1 after \d+ ms: )"
      R"(Couldn't connect to server)");
  EXPECT_TRUE(std::regex_match(r.error().Text(), want)) << r.error().Text();
}

TEST_F(HttpTransportTest, WholeRequestTimeout) {
  FakeService svc;
  svc.SetFault(Endpoint::ListTenants, Fault::Slow(5s));
  HttpOptions options;
  options.Timeout = 200ms;
  const auto start = std::chrono::steady_clock::now();
  auto r =
      NewCurlTransport(options)->Do({"GET", svc.BaseURL() + "/api/v1/tenants", {}, std::nullopt});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_FALSE(r.ok());
  const std::regex want("GET \"" + svc.BaseURL() +
                        R"(/api/v1/tenants": Operation timed out after \d+ milliseconds )"
                        R"(with 0 bytes received)");
  EXPECT_TRUE(std::regex_match(r.error().Text(), want)) << r.error().Text();
}

TEST_F(HttpTransportTest, RedirectsKeepTheTokenOnTheSameOrigin) {
  FakeService first;
  FakeService second;
  Fault toSelf = Fault::Redirect(307, first.BaseURL() + "/api/v1/tenants/t/prompts");
  toSelf.Times = 1;
  first.SetFault(Endpoint::ListTenants, toSelf);
  first.SetFault(Endpoint::ListInstructions,
                 Fault::Redirect(302, second.BaseURL() + "/api/v1/tenants"));
  first.SetFault(Endpoint::ListPrompts, Fault::Raw(200, "same origin"));
  second.SetFault(Endpoint::ListTenants, Fault::Raw(200, "other origin"));
  auto http = NewCurlTransport();
  const std::vector<HttpHeader> auth = {{"Authorization", "Bearer secret"}};

  auto same = http->Do({"GET", first.BaseURL() + "/api/v1/tenants", auth, std::nullopt});
  ASSERT_TRUE(same.ok()) << same.error().Text();
  EXPECT_EQ(*readBody(*same), "same origin");
  auto other =
      http->Do({"GET", first.BaseURL() + "/api/v1/tenants/t/instructions", auth, std::nullopt});
  ASSERT_TRUE(other.ok()) << other.error().Text();
  EXPECT_EQ(*readBody(*other), "other origin");

  const auto firstRequests = first.Requests();
  ASSERT_EQ(firstRequests.size(), 3U);
  EXPECT_EQ(firstRequests[1].Path, "/api/v1/tenants/t/prompts");
  EXPECT_EQ(firstRequests[1].Header("Authorization"), "Bearer secret");
  const auto secondRequests = second.Requests();
  ASSERT_EQ(secondRequests.size(), 1U);
  EXPECT_EQ(secondRequests[0].Header("Authorization"), std::nullopt);
}

TEST_F(HttpTransportTest, TrustSettingsFromTheEnvironment) {
  FakeSystem system;
  system.env = {{"SSL_CERT_FILE", "/certs/ca.pem"}, {"SSL_CERT_DIR", " "}};
  const HttpOptions options = HttpOptionsFromEnvironment(system);
  EXPECT_EQ(options.CAFile, "/certs/ca.pem");
  EXPECT_EQ(options.CADir, "");
  EXPECT_EQ(options.Timeout, 15s);
}

}  // namespace
}  // namespace qen::platform
