#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"
#include "internal/model/records.h"

// An in-process instruction service for tests: it listens on 127.0.0.1 with a port of its
// own, answers every endpoint of the service API from data the test puts in, records each
// request it receives, and can be told to misbehave.
namespace qen::fakes {

enum class Endpoint {
  Login,
  ListTenants,
  ListInstructions,
  ReadInstruction,
  ReadProfile,
  ListPrompts,
  CreatePullRequest,
};

struct RecordedRequest {
  std::string Method;
  std::string Path;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  // The client's port: requests that share it came over one connection.
  int RemotePort = 0;

  // The value of the first header with this name (any letter case).
  [[nodiscard]] std::optional<std::string> Header(std::string_view name) const;
};

// What an endpoint answers instead of its normal reply.
struct Fault {
  int Status = 500;
  std::string Body;
  std::string ContentType = "application/json";
  std::vector<std::pair<std::string, std::string>> Headers;
  // Waited before answering; the wait ends early when the service stops.
  std::chrono::milliseconds Delay{0};
  // After the delay, give the normal reply instead of the fault's.
  bool AnswerNormally = false;
  // The number of requests the fault answers before the endpoint recovers; 0: every request.
  int Times = 0;

  // {"error": message}
  static Fault Error(int status, std::string_view message);
  // Any body: plain text, malformed JSON, JSON of the wrong shape, an empty body.
  static Fault Raw(int status, std::string body, std::string contentType = "text/plain");
  // The normal reply, late.
  static Fault Slow(std::chrono::milliseconds delay);
  static Fault Redirect(int status, std::string location);
};

struct FakeServiceOptions {
  // Serve HTTPS, with a self-signed certificate made at start (see CertificatePEM) unless one
  // is given below.
  bool TLS = false;
  // The certificate to serve with TLS and its private key, PEM encoded. Certificates after the
  // first one are sent along as its chain.
  std::string CertificatePEM{};
  std::string PrivateKeyPEM{};
  // The address to listen on and the port; port 0 picks a free one.
  std::string Host = "127.0.0.1";
  int Port = 0;
  // Keep every request for Requests(). A long-running service turns this off.
  bool RecordRequests = true;
  // Called after each request is answered, on the thread that answered it.
  std::function<void(std::string_view method, std::string_view path, int status)> OnRequest{};
  // Called for each pull request accepted, on the thread that accepted it, after the service's
  // lock is released.
  std::function<void(const model::Tenant& tenant, const model::PullRequest& pullRequest)>
      OnPullRequest{};
};

class FakeService {
 public:
  // Starts the service; a service that cannot start ends the process, which suits tests.
  explicit FakeService(FakeServiceOptions options = {});
  // Starts the service, or says why it cannot: an address that cannot be bound, a
  // certificate or key that cannot be used.
  static Result<std::unique_ptr<FakeService>> Start(FakeServiceOptions options);
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;
  ~FakeService();

  // "http://HOST:PORT" (https with TLS), without a trailing "/"; an IPv6 host is bracketed.
  [[nodiscard]] std::string BaseURL() const;
  [[nodiscard]] int Port() const;
  // The certificate a TLS service presents; trusting it makes its connections verify.
  [[nodiscard]] const std::string& CertificatePEM() const;

  // A user who can log in; the login answers with `token` as given, and requests must then
  // carry it without surrounding white space.
  void AddUser(std::string email, std::string password, std::string token);
  // A token accepted without a login (as if stored earlier), and taking one back.
  void AddToken(std::string_view token);
  void RevokeToken(const std::string& token);

  // Every accepted token sees every tenant, in the order added.
  void AddTenant(model::Tenant tenant);
  // Resources of a tenant, in the order added; one with the same technical name is replaced
  // in place. A zero TenantID is filled in.
  void AddInstruction(const model::UUID& tenantID, model::Instruction instruction);
  void AddProfile(const model::UUID& tenantID, model::InstructionProfile profile);
  void AddPrompt(const model::UUID& tenantID, model::Prompt prompt);

  void SetFault(Endpoint endpoint, Fault fault);
  void ClearFaults();

  [[nodiscard]] std::vector<RecordedRequest> Requests() const;
  void ClearRequests();
  // The pull requests accepted so far, as answered.
  [[nodiscard]] std::vector<model::PullRequest> PullRequests() const;

 private:
  struct Impl;
  explicit FakeService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Removes the proxy variables from this process's environment, so that libcurl talks to the
// fake service directly. For tests.
void ClearProxyEnvironment();

}  // namespace qen::fakes
