/*
 * Tests the HTTP client against a local FakeService. They check the method, path, body and headers
 * of each request, the unwrapping of replies, and how refusals become Api errors with one bounded
 * line of text. They also cover success bodies that fail to decode, prompt lookup by trimmed name,
 * timeouts and unreachable ports, TLS trust through a CA file, and reading options from the
 * environment. SetFault makes one endpoint return a given reply until it is changed.
 */
#include "internal/qencli/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "internal/fakes/fake_service.h"
#include "internal/fakes/temp_dir.h"

namespace qen::qencli {
namespace {

using namespace std::chrono_literals;
using fakes::Endpoint;
using fakes::FakeService;
using fakes::Fault;

// The parse result is dereferenced unchecked, so this is only called with well-formed UUID
// literals.
model::UUID id(std::string_view text) { return *model::UUID::Parse(text); }

const model::UUID kTenantID = id("11111111-2222-4333-8444-555555555555");
const std::string kTenant = kTenantID.String();

class ClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // Curl reads proxy variables from the environment, so they are cleared to keep requests to the
    // local fake direct.
    fakes::ClearProxyEnvironment();
    // The password has inner and trailing spaces, which only pass if the client sends the password
    // untrimmed.
    svc_.AddUser("dev@example.com", "pa ss ", "tok-1");
    svc_.AddTenant(model::Tenant{kTenantID, "acme", "ACME", {"2024-01-01T00:00:00Z"}, {}});
  }

  // Every request goes out with the whitespace-padded base URL, to prove it is normalised.
  std::unique_ptr<APIClient> client() { return NewClient("  " + svc_.BaseURL() + "//  "); }

  FakeService svc_;
};

// A token padded with whitespace comes back verbatim from Login, yet goes out trimmed in the
// bearer header of the next call.
TEST_F(ClientTest, LoginSendsTrimmedEmailAndKeepsTheToken) {
  svc_.AddUser("spaced@example.com", "pw", "  tok-2\t");
  auto c = client();
  auto token = c->Login("  spaced@example.com\n", "pw");
  ASSERT_TRUE(token.ok()) << token.error().Text();
  EXPECT_EQ(*token, "  tok-2\t");

  auto tenants = c->ListTenants(*token);
  ASSERT_TRUE(tenants.ok()) << tenants.error().Text();
  ASSERT_EQ(tenants->size(), 1U);
  EXPECT_EQ((*tenants)[0].ID, kTenantID);
  EXPECT_EQ((*tenants)[0].TechnicalName, "acme");

  const auto requests = svc_.Requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Path, "/api/v1/auth/login");
  // The email arrives trimmed in the body, while the password field is unchanged.
  EXPECT_EQ(requests[0].Body, R"({"email":"spaced@example.com","password":"pw"})");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[1].Method, "GET");
  EXPECT_EQ(requests[1].Path, "/api/v1/tenants");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer tok-2");
  EXPECT_EQ(requests[1].Header("Content-Type"), std::nullopt);
  EXPECT_EQ(requests[1].Body, "");
}

TEST_F(ClientTest, LoginWithoutUsableToken) {
  // A missing token, a blank one and a null one all end as the same error, not as a JSON decoding
  // failure.
  for (const char* reply : {R"({})", R"({"token":" \n"})", R"({"token":null})"}) {
    SCOPED_TRACE(reply);
    svc_.SetFault(Endpoint::Login, Fault::Raw(200, reply, "application/json"));
    auto token = client()->Login("dev@example.com", "pa ss ");
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().Text(), "login response did not include a token");
  }
}

TEST_F(ClientTest, ReadsEveryResource) {
  model::Instruction go{id("aaaaaaaa-0000-4000-8000-000000000001"),
                        kTenantID,
                        "go",
                        "Go",
                        "# Go\n",
                        {"lang"},
                        "3",
                        {},
                        {}};
  svc_.AddInstruction(kTenantID, go);
  model::InstructionProfile backend;
  backend.ID = id("aaaaaaaa-0000-4000-8000-000000000002");
  backend.TechnicalName = "backend";
  backend.InstructionRefs = {{go.ID, "go", "Go", "^3", "3"}};
  backend.Instructions = {go};
  svc_.AddProfile(kTenantID, backend);
  // The tenant ID is set only after adding, because the expected value must match what the service
  // returns, which carries the tenant.
  backend.TenantID = kTenantID;
  model::Prompt review;
  review.TechnicalName = "review";
  review.Files = {{"a.md", "A"}};
  review.Variables = {{"lang", "Language", "", "string", "go"}};
  svc_.AddPrompt(kTenantID, review);
  review.TenantID = kTenantID;

  auto c = client();
  auto instructions = c->ListInstructions(kTenant, "tok-1");
  ASSERT_TRUE(instructions.ok()) << instructions.error().Text();
  EXPECT_EQ(*instructions, std::vector<model::Instruction>{go});
  auto instruction = c->ReadInstruction(kTenant, "tok-1", "go");
  ASSERT_TRUE(instruction.ok()) << instruction.error().Text();
  EXPECT_EQ(*instruction, go);
  auto profile = c->ReadProfile(kTenant, "tok-1", "backend");
  ASSERT_TRUE(profile.ok()) << profile.error().Text();
  EXPECT_EQ(*profile, backend);
  auto prompts = c->ListPrompts(kTenant, "tok-1");
  ASSERT_TRUE(prompts.ok()) << prompts.error().Text();
  EXPECT_EQ(*prompts, std::vector<model::Prompt>{review});

  const auto requests = svc_.Requests();
  // There are exactly four requests, in call order, with no extra lookups. The reads are POSTs
  // whose body names the record.
  ASSERT_EQ(requests.size(), 4U);
  const std::string tenantPath = "/api/v1/tenants/" + kTenant;
  EXPECT_EQ(requests[0].Path, tenantPath + "/instructions");
  EXPECT_EQ(requests[1].Method, "POST");
  EXPECT_EQ(requests[1].Path, tenantPath + "/_action/read_instruction");
  EXPECT_EQ(requests[1].Body, R"({"instruction_technical_name":"go"})");
  EXPECT_EQ(requests[2].Path, tenantPath + "/_action/read_instruction_profile");
  EXPECT_EQ(requests[2].Body, R"({"profile_technical_name":"backend"})");
  EXPECT_EQ(requests[3].Method, "GET");
  EXPECT_EQ(requests[3].Path, tenantPath + "/prompts");
}

TEST_F(ClientTest, CreatesPullRequest) {
  model::CreatePullRequestInput input;
  input.ResourceType = "instruction";
  input.ChangeType = "create";
  input.TechnicalName = "go";
  input.ReadableName = "Go";
  input.ProposedVersion = "1";
  input.CommitMessage = "add <go>";
  input.Instruction = model::InstructionPullRequestData{"# Go\n", std::nullopt};
  // The padded token must reach the service trimmed in the Authorization header.
  auto pr = client()->CreatePullRequest(kTenant, " tok-1 ", input);
  ASSERT_TRUE(pr.ok()) << pr.error().Text();
  EXPECT_EQ(pr->Status, "open");
  EXPECT_FALSE(pr->ID.IsZero());
  ASSERT_EQ(svc_.PullRequests().size(), 1U);
  EXPECT_EQ(svc_.PullRequests()[0], *pr);

  const auto requests = svc_.Requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].Path, "/api/v1/tenants/" + kTenant + "/pull-requests");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok-1");
  // The payload is encoded in field order, with "<" and ">" escaped and the unset tags sent as
  // null.
  EXPECT_EQ(
      requests[0].Body,
      R"({"resource_type":"instruction","change_type":"create","technical_name":"go","readable_name":"Go",)"
      R"("proposed_version":"1","commit_message":"add \u003cgo\u003e",)"
      R"("instruction":{"content":"# Go\n","tags":null}})");
}

TEST_F(ClientTest, RefusalsBecomeAPIErrors) {
  const struct {
    const char* name;
    Fault fault;
    int status;
    const char* text;
  } cases[] = {
      {"error field", Fault::Error(403, " forbidden here "), 403, " forbidden here "},
      {"blank error field", Fault::Raw(409, "  {\"error\": \" \", \"x\": 1}\n", "application/json"),
       409, "{\"error\": \" \", \"x\": 1}"},
      {"plain text", Fault::Raw(502, "\n<html>Bad gateway</html>\n"), 502,
       "<html>Bad gateway</html>"},
      {"empty body", Fault::Raw(500, ""), 500, ""},
      {"not found", Fault::Error(404, "instruction not found"), 404, "instruction not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.SetFault(Endpoint::ReadInstruction, c.fault);
    auto r = client()->ReadInstruction(kTenant, "tok-1", "go");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), c.text);
    EXPECT_EQ(r.error().FindApiStatus(), c.status);
    EXPECT_EQ(isNotFoundAPIError(r.error()), c.status == 404);
    EXPECT_FALSE(isUnauthorizedAPIError(r.error()));
  }
}

TEST_F(ClientTest, RefusalTextIsOneBoundedLine) {
  const std::string longText(5 * detail::kMaxErrorBodyBytes, 'x');
  const struct {
    const char* name;
    Fault fault;
    std::string text;
  } cases[] = {
      {"huge plain body", Fault::Raw(500, longText),
       std::string(detail::kMaxServiceTextLength, 'x') + "…"},
      // Only the start of the body is read: the cut JSON is shown as text.
      {"huge error field", Fault::Error(400, longText),
       "{\"error\":\"" + std::string(detail::kMaxServiceTextLength - 10, 'x') + "…"},
      {"long error field", Fault::Error(400, std::string(2000, 'y')),
       std::string(detail::kMaxServiceTextLength, 'y') + "…"},
      {"line breaks", Fault::Error(403, "no\r\n\nway\nout"), "no way out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.SetFault(Endpoint::ReadInstruction, c.fault);
    auto r = client()->ReadInstruction(kTenant, "tok-1", "go");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), c.text);
  }
}

TEST_F(ClientTest, UnknownTokenIsUnauthorizedThroughWrapping) {
  auto c = client();
  // Each call gets a stale or empty token, and the empty one sends no Authorization header at all.
  // Every call must come back as a 401 that stays findable after two Wraps.
  const std::vector<std::function<Status()>> calls = {
      [&] { return Status(c->ListTenants("stale").error()); },
      [&] { return Status(c->ListInstructions(kTenant, "stale").error()); },
      [&] { return Status(c->ListPrompts(kTenant, "").error()); },
      [&] { return Status(c->ReadPrompt(kTenant, "stale", "x").error()); },
      [&] { return Status(c->ReadProfile(kTenant, "stale", "x").error()); },
      [&] { return Status(c->CreatePullRequest(kTenant, "stale", {}).error()); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    const Status s = calls[i]();
    ASSERT_FALSE(s.ok());
    const Error wrapped = s.error().Wrap("list tenants").Wrap("run command");
    EXPECT_EQ(wrapped.Text(), "run command: list tenants: unauthorized");
    EXPECT_TRUE(isUnauthorizedAPIError(wrapped));
    EXPECT_FALSE(isNotFoundAPIError(wrapped));
  }
}

TEST_F(ClientTest, UnexpectedSuccessBodies) {
  const struct {
    const char* name;
    Fault fault;
    const char* want;  // nullptr: an empty record
  } cases[] = {
      {"no content", Fault::Raw(204, ""), "json: unexpected end of input"},
      {"empty 200", Fault::Raw(200, "", "application/json"), "json: unexpected end of input"},
      {"malformed", Fault::Raw(200, R"({"instruction": {"id": )", "application/json"),
       "json: parse error at line 1, column 24: syntax error while parsing value - unexpected end "
       "of input; "
       "expected '[', '{', or a literal"},
      {"wrong type", Fault::Raw(200, R"({"instruction": {"tags": "go"}})", "application/json"),
       "json: instruction.tags: expected array, got string"},
      {"wrapper of wrong type", Fault::Raw(200, R"({"instruction": []})", "application/json"),
       "json: instruction: expected object, got array"},
      {"bad uuid", Fault::Raw(200, R"({"instruction": {"id": "nope"}})", "application/json"),
       "json: instruction.id: invalid UUID length: 4"},
      {"no wrapper", Fault::Raw(200, R"({"other": 1})", "application/json"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.SetFault(Endpoint::ReadInstruction, c.fault);
    auto r = client()->ReadInstruction(kTenant, "tok-1", "go");
    if (c.want == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error().Text();
      EXPECT_EQ(*r, model::Instruction{});
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), c.want);
    EXPECT_EQ(r.error().FindApiStatus(), std::nullopt);
  }

  // A list reply without "items" gives an empty list, not an error.
  svc_.SetFault(Endpoint::ListTenants, Fault::Raw(200, R"({"total": 0})", "application/json"));
  auto tenants = client()->ListTenants("tok-1");
  ASSERT_TRUE(tenants.ok()) << tenants.error().Text();
  EXPECT_TRUE(tenants->empty());
}

TEST_F(ClientTest, ReadPromptMatchesTrimmedNamesExactly) {
  // "review\t" matches " review " once both are trimmed. "Review" and "review-2" never match,
  // because names must be equal and the comparison is case-sensitive.
  for (const char* name : {"Review", " review ", "review-2"}) {
    model::Prompt p;
    p.TechnicalName = name;
    p.Content = std::string("content of ") + name;
    svc_.AddPrompt(kTenantID, p);
  }
  auto c = client();
  auto found = c->ReadPrompt(kTenant, "tok-1", "review\t");
  ASSERT_TRUE(found.ok()) << found.error().Text();
  EXPECT_EQ(found->Content, "content of  review ");

  // Case differs, so this is the client's own 404, which is still recognised after wrapping.
  auto missing = c->ReadPrompt(kTenant, "tok-1", "REVIEW");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "not found");
  EXPECT_TRUE(isNotFoundAPIError(missing.error().Wrap("read prompt")));
}

TEST_F(ClientTest, TimeoutOfAnInjectedTransport) {
  // The fake answers only after 5 seconds, so the injected transport's own 150 ms limit must fire
  // instead of defaultHTTPTimeout.
  svc_.SetFault(Endpoint::ListTenants, Fault::Slow(5s));
  platform::HttpOptions options;
  options.Timeout = 150ms;
  auto c = NewClient(svc_.BaseURL(), platform::NewCurlTransport(options));
  auto r = c->ListTenants("tok-1");
  ASSERT_FALSE(r.ok());
  const std::regex want(
      "GET \"" + svc_.BaseURL() +
      R"(/api/v1/tenants": Operation timed out after \d+ milliseconds with 0 bytes received)");
  EXPECT_TRUE(std::regex_match(r.error().Text(), want)) << r.error().Text();
}

TEST(ClientTransportTest, UnreachablePort) {
  fakes::ClearProxyEnvironment();
  // Port 1 refuses connections. The error names the method and quoted URL, built from the base URL
  // with its trailing "/" removed.
  auto r = NewClient("http://127.0.0.1:1/")->Login("a@b.c", "pw");
  ASSERT_FALSE(r.ok());
  const std::regex want(
      R"(POST "http://127\.0\.0\.1:1/api/v1/auth/login": Failed to connect to 127\.0\.0\.1 port 1 after \d+ ms: )"
      R"(Couldn't connect to server)");
  EXPECT_TRUE(std::regex_match(r.error().Text(), want)) << r.error().Text();
}

TEST(ClientTransportTest, TLSWithTheServiceCertificateTrusted) {
  fakes::ClearProxyEnvironment();
  FakeService svc({.TLS = true});
  svc.AddToken("tok");
  fakes::TempDir dir;
  std::ofstream(dir.file("ca.pem")) << svc.CertificatePEM();
  ASSERT_EQ(svc.BaseURL().rfind("https://127.0.0.1:", 0), 0U);

  // Trusting the fake's certificate through CAFile alone is enough for TLS to succeed.
  auto trusted =
      NewClient(svc.BaseURL(), ClientOptions{dir.file("ca.pem"), ""})->ListTenants("tok");
  ASSERT_TRUE(trusted.ok()) << trusted.error().Text();

  auto untrusted = NewClient(svc.BaseURL())->ListTenants("tok");
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().Text(),
            "GET \"" + svc.BaseURL() +
                "/api/v1/tenants\": SSL certificate problem: self-signed certificate");
  // Only the trusted request reached the service; the untrusted one failed during the TLS
  // handshake.
  EXPECT_EQ(svc.Requests().size(), 1U);
}

TEST(ClientOptionsTest, FromTheEnvironment) {
  platform::FakeSystem system;
  // An empty SSL_CERT_FILE gives an empty CAFile, and the directory list is kept exactly as given.
  system.env = {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", "/etc/certs:/opt/certs"}};
  const ClientOptions options = clientOptionsFrom(system);
  EXPECT_EQ(options.CAFile, "");
  EXPECT_EQ(options.CADir, "/etc/certs:/opt/certs");
}

TEST(DecodeAPIErrorTest, Bodies) {
  const struct {
    const char* body;
    const char* text;
  } cases[] = {
      {R"({"error":"  keep  spaces "})", "  keep  spaces "},
      {R"({"ERROR":"folded key"})", "folded key"},
      {" {\"error\": 5} ", "{\"error\": 5}"},
      {"[\"error\"]", "[\"error\"]"},
      {R"({"error":"first"} {"error":"second"})", R"({"error":"first"} {"error":"second"})"},
      {" null ", "null"},
      {"\t\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The reader fails with "connection reset" after its text. The expected results show that the
    // text read before the error is still used and the read error does not appear. The cases cover
    // an untrimmed message, a key in another case, a non-string "error", an array, two JSON
    // values, null and a blank body.
    StringReader body(c.body, Error("connection reset"));
    const Error e = detail::decodeAPIError(418, body);
    EXPECT_EQ(e.Text(), c.text);
    EXPECT_EQ(e.FindApiStatus(), 418);
  }
}

}  // namespace
}  // namespace qen::qencli
