/*
 * Runs the libcurl transport against local fake services and checks its observable behaviour: what
 * each request carries, how bodies stream, the exact failure texts, the redirect rules for
 * credentials and for leaving https, URL redaction, the decoded-size limit, ReadBody, and the
 * options read from a fake environment. Each test shapes its own FakeService endpoints with Faults
 * and afterwards inspects the requests the service recorded through Requests(). SetUp runs before
 * every test so that no proxy setting from the outside environment routes these local requests
 * elsewhere.
 */
#include "internal/platform/http_transport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <regex>

#include "internal/fakes/fake_service.h"
#include "internal/fakes/temp_dir.h"
#include "internal/fakes/test_certificate.h"
#include "internal/platform/fs.h"

namespace qen::platform {
namespace {

using namespace std::chrono_literals;
using fakes::Endpoint;
using fakes::FakeService;
using fakes::Fault;

class HttpTransportTest : public testing::Test {
 protected:
  // The transport takes proxies from the usual environment variables, so clearing them keeps every
  // request going straight to the fake services.
  void SetUp() override { fakes::ClearProxyEnvironment(); }

  // Calls Read with a buffer of `chunk` bytes until it returns 0 for the end, appending each
  // piece; a failed Read returns that error in place of the partial body. With chunk 1000, a
  // 300000-byte body takes 300 reads.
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
  // Distinct first and last bytes show that nothing is lost or reordered at either end of a body
  // that arrives in many pieces.
  std::string big(300000, 'x');
  big.front() = '[';
  big.back() = ']';
  svc.SetFault(Endpoint::ListPrompts, Fault::Raw(200, big, "application/octet-stream"));
  auto http = NewCurlTransport();

  HttpRequest post{"POST",
                   svc.BaseURL() + "/elsewhere",
                   {{"Content-Type", "application/json"}, {"X-Test", "1"}},
                   std::string(5000, 'b')};
  // The fake service answers the unknown path "/elsewhere" with 404, which Do still returns as a
  // response, not as a failure.
  auto refused = http->Do(post);
  ASSERT_TRUE(refused.ok()) << refused.error().Text();
  EXPECT_EQ(refused->StatusCode, 404);
  EXPECT_EQ(*readBody(*refused), R"({"error":"not found"})");

  // A request with std::nullopt as its body must reach the service with an empty body and no
  // Content-Type header, as checked below.
  auto got = http->Do({"GET", svc.BaseURL() + "/api/v1/tenants/t/prompts", {}, std::nullopt});
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->StatusCode, 200);
  auto body = readBody(*got, 1000);
  ASSERT_TRUE(body.ok()) << body.error().Text();
  EXPECT_EQ(*body, big);

  const auto requests = svc.Requests();
  // The service records requests in arrival order, so index 0 is the POST and index 1 is the GET.
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Path, "/elsewhere");
  EXPECT_EQ(requests[0].Body, std::string(5000, 'b'));
  // Looked up in lower case although it was sent as "Content-Type", so the recorded headers match
  // names in any case.
  EXPECT_EQ(requests[0].Header("content-type"), "application/json");
  EXPECT_EQ(requests[0].Header("X-Test"), "1");
  EXPECT_EQ(requests[0].Header("Expect"), std::nullopt);
  EXPECT_EQ(requests[1].Method, "GET");
  EXPECT_EQ(requests[1].Body, "");
  EXPECT_EQ(requests[1].Header("Content-Type"), std::nullopt);
  // One transport keeps its connection for the next request.
  EXPECT_EQ(requests[0].RemotePort, requests[1].RemotePort);
}

// Each URL fails before any connection is made, and the text is `METHOD "URL": cause` with the URL
// quoted exactly as given, even when it is empty or contains a space.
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

// Nothing is expected to listen on port 1 of the loopback address; the regex accepts any elapsed
// time in the connect failure.
TEST_F(HttpTransportTest, UnreachablePort) {
  auto r = NewCurlTransport()->Do(
      {"POST", "http://127.0.0.1:1/api/v1/auth/login", {}, std::string("{}")});
  ASSERT_FALSE(r.ok());
  const std::regex want(
      R"(POST "http://127\.0\.0\.1:1/api/v1/auth/login": Failed to connect to 127\.0\.0\.1 port 1 after \d+ ms: )"
      R"(Couldn't connect to server)");
  EXPECT_TRUE(std::regex_match(r.error().Text(), want)) << r.error().Text();
}

// The service delays its answer by 5 s while the timeout is 200 ms; finishing under 2 s with "0
// bytes received" shows that the limit also covers waiting for the answer, not only connecting.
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
  // A 307 from the first service back to itself, limited by Times to a single use; the 302 set
  // below points to the second service instead.
  Fault toSelf = Fault::Redirect(307, first.BaseURL() + "/api/v1/tenants/t/prompts");
  toSelf.Times = 1;
  first.SetFault(Endpoint::ListTenants, toSelf);
  first.SetFault(Endpoint::ListInstructions,
                 Fault::Redirect(302, second.BaseURL() + "/api/v1/tenants"));
  first.SetFault(Endpoint::ListPrompts, Fault::Raw(200, "same origin"));
  second.SetFault(Endpoint::ListTenants, Fault::Raw(200, "other origin"));
  auto http = NewCurlTransport();
  const std::vector<HttpHeader> auth = {{"Authorization", "Bearer secret"}};

  // The token stays on a same-origin redirect, so this request ends at the prompts endpoint with
  // the body "same origin".
  auto same = http->Do({"GET", first.BaseURL() + "/api/v1/tenants", auth, std::nullopt});
  ASSERT_TRUE(same.ok()) << same.error().Text();
  EXPECT_EQ(*readBody(*same), "same origin");
  // A request with a token does not go to another origin at all.
  auto other =
      http->Do({"GET", first.BaseURL() + "/api/v1/tenants/t/instructions", auth, std::nullopt});
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().Text(),
            "GET \"" + first.BaseURL() + "/api/v1/tenants/t/instructions\": redirect from \"" +
                first.BaseURL() + "/api/v1/tenants/t/instructions\" to \"" + second.BaseURL() +
                "/api/v1/tenants\" not followed: the request carries credentials and the target "
                "is another origin");

  const auto firstRequests = first.Requests();
  // The three requests are the tenants call, the followed redirect to prompts (which still carries
  // the token) and the instructions call; the second service sees nothing.
  ASSERT_EQ(firstRequests.size(), 3U);
  EXPECT_EQ(firstRequests[1].Path, "/api/v1/tenants/t/prompts");
  EXPECT_EQ(firstRequests[1].Header("Authorization"), "Bearer secret");
  EXPECT_TRUE(second.Requests().empty());
}

// The cases cover a secret body alone, an Authorization header spelled in lower case, and a
// request with neither; only the last follows the redirect to the target.
TEST_F(HttpTransportTest, CredentialsNeverFollowARedirectToAnotherOrigin) {
  FakeService target;
  target.SetFault(Endpoint::Login, Fault::Raw(200, "reached"));
  struct Case {
    const char* name;
    std::vector<HttpHeader> headers;
    bool secretBody;
    bool followed;
  };
  const Case cases[] = {
      {"sign-in with a password", {}, true, false},
      {"bearer token", {{"authorization", "Bearer t"}}, false, false},
      {"no credentials", {}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The target is shared by all cases, so its records are cleared each round before its request
    // count is checked.
    target.ClearRequests();
    FakeService first;
    // A 307 keeps the method and the body, so following it would resend the password to the
    // target.
    first.SetFault(Endpoint::Login, Fault::Redirect(307, target.BaseURL() + "/api/v1/auth/login"));
    HttpRequest request{"POST", first.BaseURL() + "/api/v1/auth/login", c.headers,
                        std::string(R"({"email":"a@b.c","password":"pw"})")};
    request.SecretBody = c.secretBody;
    auto r = NewCurlTransport()->Do(request);
    if (c.followed) {
      ASSERT_TRUE(r.ok()) << r.error().Text();
      EXPECT_EQ(*readBody(*r), "reached");
      EXPECT_EQ(target.Requests().size(), 1U);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), "POST \"" + first.BaseURL() +
                                    "/api/v1/auth/login\": redirect from \"" + first.BaseURL() +
                                    "/api/v1/auth/login\" to \"" + target.BaseURL() +
                                    "/api/v1/auth/login\" not followed: the request carries "
                                    "credentials and the target is another origin");
    EXPECT_TRUE(target.Requests().empty());
  }
}

TEST_F(HttpTransportTest, NoRedirectFromHttpsToHttp) {
  // The generated certificate is written to a temporary file and passed as CAFile, so the TLS fake
  // service passes verification without the system's bundle.
  auto certificate = fakes::NewTestCertificate();
  ASSERT_TRUE(certificate.ok());
  const fakes::TempDir dir;
  const std::string caFile = dir.file("ca.pem");
  ASSERT_TRUE(WriteFileAtomically(caFile, certificate->CertificatePEM, 0600).ok());
  FakeService plain;
  FakeService secure({.TLS = true,
                      .CertificatePEM = certificate->CertificatePEM,
                      .PrivateKeyPEM = certificate->PrivateKeyPEM});
  const std::string to = plain.BaseURL() + "/api/v1/tenants";
  secure.SetFault(Endpoint::ListTenants, Fault::Redirect(302, to));
  HttpOptions options;
  options.CAFile = caFile;

  // The user name and password of a URL never show in a message.
  std::string from = secure.BaseURL() + "/api/v1/tenants";
  // Inserts "user:pw@" after the scheme; the expected text uses `from`, which lacks them, both as
  // the request URL and as the redirect source.
  const std::string withUser = "https://user:pw@" + from.substr(std::string("https://").size());
  auto r = NewCurlTransport(options)->Do({"GET", withUser, {}, std::nullopt});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "GET \"" + from + "\": redirect from \"" + from + "\" to \"" + to +
                                  "\" not followed: it leaves https");
  EXPECT_TRUE(plain.Requests().empty());
}

// Only userinfo inside the authority is removed: an "@" in the path or query stays, a string
// without "://" is returned whole, and an empty string stays empty.
TEST_F(HttpTransportTest, RedactURL) {
  const struct {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://user:pw@host:8/p?q@x", "https://host:8/p?q@x"},
      {"http://token@host", "http://host"},
      {"https://host/a@b", "https://host/a@b"},
      {"host:pw@x", "host:pw@x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(RedactURL(c.url), c.want);
  }
}

// Zeros compressed with gzip: a few kilobytes on the wire.
std::string gzipZeros(std::size_t size) {
  z_stream z{};
  // A window-bits value of 31 (15 plus 16) makes zlib write a gzip wrapper instead of a zlib one,
  // matching the Content-Encoding header the tests send.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(size, '\0');
  // deflateBound is the most output the input can need, so the single deflate call with Z_FINISH
  // can complete the stream, as the Z_STREAM_END check expects.
  std::string out(deflateBound(&z, static_cast<uLong>(size)), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Trims the buffer to the bytes deflate actually wrote.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST_F(HttpTransportTest, DecodedSizeIsBounded) {
  FakeService svc;
  // 32 MiB of zeros compress to a few kilobytes, while the environment sets the limit to 1 MiB of
  // decoded bytes.
  Fault bomb = Fault::Raw(200, gzipZeros(std::size_t{32} << 20), "application/octet-stream");
  bomb.Headers.emplace_back("Content-Encoding", "gzip");
  svc.SetFault(Endpoint::ListTenants, bomb);
  FakeSystem system;
  system.env = {{"QEN_MAX_RESPONSE_BYTES", "1048576"}};
  const auto start = std::chrono::steady_clock::now();
  auto r = NewCurlTransport(HttpOptionsFromEnvironment(system))
               ->Do({"GET", svc.BaseURL() + "/api/v1/tenants", {}, std::nullopt});
  // The limit may be crossed before Do returns the status or later while reading, so either
  // failure is folded into one result.
  Result<std::string> body = r.ok() ? readBody(*r) : Result<std::string>(r.error());
  // The time bound shows that decoding stops at the limit instead of inflating all 32 MiB first.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().Text(), "GET \"" + svc.BaseURL() +
                                     "/api/v1/tenants\": the answer is larger than 1048576 bytes "
                                     "(see QEN_MAX_RESPONSE_BYTES)");

  // Within the limit the compressed answer is read whole.
  Fault small = Fault::Raw(200, gzipZeros(1000), "application/octet-stream");
  small.Headers.emplace_back("Content-Encoding", "gzip");
  svc.SetFault(Endpoint::ListTenants, small);
  auto ok = NewCurlTransport(HttpOptionsFromEnvironment(system))
                ->Do({"GET", svc.BaseURL() + "/api/v1/tenants", {}, std::nullopt});
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(*readBody(*ok), std::string(1000, '\0'));
}

// The whole body in one piece, after any reads already made, with the failure that cut it
// short; other readers are read to their end.
TEST_F(HttpTransportTest, ReadBodyTakesTheRest) {
  FakeService svc;
  std::string big(300000, 'x');
  big.front() = '[';
  big.back() = ']';
  svc.SetFault(Endpoint::ListPrompts, Fault::Raw(200, big, "application/octet-stream"));
  const std::string url = svc.BaseURL() + "/api/v1/tenants/t/prompts";
  struct Case {
    const char* name;
    std::size_t readFirst;  // bytes taken with Read before
    std::size_t limit;
    std::string want;  // the body, or the failure
  };
  const Case cases[] = {
      {"the whole answer", 0, kDefaultMaxResponseBytes, big},
      {"after a partial read", 1000, kDefaultMaxResponseBytes, big},
      {"over the body limit", 0, 100000,
       "GET \"" + url + "\": the answer is larger than 100000 bytes (see QEN_MAX_RESPONSE_BYTES)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpOptions options;
    options.MaxResponseBytes = c.limit;
    auto r = NewCurlTransport(options)->Do({"GET", url, {}, std::nullopt});
    // How much arrives before the answer's status is returned depends on the connection, so the
    // limit may already end the request there.
    if (!r.ok()) {
      EXPECT_EQ(r.error().Text(), c.want);
      continue;
    }
    // The first Read may return fewer than readFirst bytes, so text is cut to what arrived;
    // ReadBody must append the rest after it, and the expected result is still the whole body.
    std::string text(c.readFirst, '\0');
    if (c.readFirst > 0) {
      auto n = r->Body->Read(text.data(), text.size());
      ASSERT_TRUE(n.ok());
      text.resize(*n);
    }
    const auto failure = ReadBody(*r->Body, text);
    // Compares the failure's text when there is one, otherwise the collected body.
    EXPECT_EQ(failure ? failure->Text() : text, c.want);
    if (failure) {
      // Even when the limit ends the body, what was collected never exceeds the limit.
      EXPECT_LE(text.size(), c.limit);
    }
  }

  // A StringReader yields "[1]" and then fails with the given error; ReadBody returns that error
  // while keeping the bytes read before it.
  StringReader other("[1]", Error("read body: connection reset"));
  std::string text;
  const auto failure = ReadBody(other, text);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Text(), "read body: connection reset");
  EXPECT_EQ(text, "[1]");
}

// Only a positive whole number counts, with spaces around it allowed; zero, negative, suffixed or
// empty values fall back to the 64 MiB default.
TEST_F(HttpTransportTest, ResponseLimitFromTheEnvironment) {
  const struct {
    const char* value;
    std::size_t want;
  } cases[] = {
      {"1024", 1024},
      {" 2048 ", 2048},
      {"0", kDefaultMaxResponseBytes},
      {"-5", kDefaultMaxResponseBytes},
      {"12k", kDefaultMaxResponseBytes},
      {"", kDefaultMaxResponseBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    FakeSystem system;
    system.env = {{"QEN_MAX_RESPONSE_BYTES", c.value}};
    EXPECT_EQ(HttpOptionsFromEnvironment(system).MaxResponseBytes, c.want);
  }
  EXPECT_EQ(kDefaultMaxResponseBytes, std::size_t{64} * 1024 * 1024);
}

TEST_F(HttpTransportTest, TrustSettingsFromTheEnvironment) {
  FakeSystem system;
  // A single space counts as blank, so CADir stays empty, and the timeout keeps its 15 s default.
  system.env = {{"SSL_CERT_FILE", "/certs/ca.pem"}, {"SSL_CERT_DIR", " "}};
  const HttpOptions options = HttpOptionsFromEnvironment(system);
  EXPECT_EQ(options.CAFile, "/certs/ca.pem");
  EXPECT_EQ(options.CADir, "");
  EXPECT_EQ(options.Timeout, 15s);
}

}  // namespace
}  // namespace qen::platform
