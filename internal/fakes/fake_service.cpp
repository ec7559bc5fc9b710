/*
 * Runs an in-process HTTP or HTTPS service for tests on top of httplib. Each request goes through
 * Impl::handle under one mutex. The handler records the request, routes it by method and path,
 * applies any fault set for the endpoint, then answers from the accounts, tokens, tenants and
 * per-tenant data that the public setters fill under the same lock. start() loads or makes the TLS
 * identity, sends five HTTP methods to one handler, binds, and waits until the server thread runs.
 * The destructor wakes delayed faults and then stops and joins that thread.
 */
#include "internal/fakes/fake_service.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include <openssl/x509.h>

#include "internal/base/text.h"
#include "internal/fakes/test_certificate.h"
#include "internal/model/json_codec.h"
#include "internal/platform/fs.h"

namespace qen::fakes {

// Both sides are lowered in ASCII, and headers are scanned in recorded order, so a repeated header
// yields only its first value.
std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  const std::string want = ToLowerASCII(name);
  for (const auto& [key, value] : Headers) {
    if (ToLowerASCII(key) == want) return value;
  }
  return std::nullopt;
}

Fault Fault::Error(int status, std::string_view message) {
  Fault fault;
  fault.Status = status;
  // The message goes through EncodeJSON rather than being pasted in, so quotes in it cannot break
  // the body.
  fault.Body = "{\"error\":" + model::EncodeJSON(message) + "}";
  return fault;
}

Fault Fault::Raw(int status, std::string body, std::string contentType) {
  Fault fault;
  fault.Status = status;
  fault.Body = std::move(body);
  fault.ContentType = std::move(contentType);
  return fault;
}

Fault Fault::Slow(std::chrono::milliseconds delay) {
  Fault fault;
  fault.Delay = delay;
  // AnswerNormally makes handle() skip this fault's status, headers and body once the wait ends,
  // so the default Status 500 is never sent.
  fault.AnswerNormally = true;
  return fault;
}

Fault Fault::Redirect(int status, std::string location) {
  // The Location header is set on the response by handle() together with the fault's status and
  // its text/plain body.
  Fault fault = Raw(status, "redirected");
  fault.Headers.emplace_back("Location", std::move(location));
  return fault;
}

void ClearProxyEnvironment() {
  // Both letter cases of each name are removed.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);  // NOLINT(concurrency-mt-unsafe): called before any request is made
  }
}

namespace {

struct Reply {
  int status = 200;
  std::string body;
};

// Uses Fault::Error so normal error replies and injected error faults share one body shape.
Reply errorReply(int status, std::string_view message) {
  return {status, Fault::Error(status, message).Body};
}

template <class T>
std::string wrapped(std::string_view key, const T& value) {
  // For example, wrapped("items", tenants) encodes the key and the value separately and joins them
  // into a one-member object.
  return "{" + model::EncodeJSON(key) + ":" + model::EncodeJSON(value) + "}";
}

std::string nowRFC3339() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r gives UTC, which the literal Z in the format requires. strftime returns the count
  // written, 20 characters here, and returns 0 if the buffer were too small, which gives an empty
  // string.
  gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return {text.data(), n};
}

// The text value of a key of a JSON object body, or nullopt.
std::optional<std::string> textField(const std::string& body, std::string_view key) {
  // A body that is not JSON, not an object, lacks the key or holds a non-string there all give
  // nullopt, so a numeric "email" counts as missing.
  auto value = model::ParseJSON(std::string_view(body));
  if (!value || !value->is_object()) return std::nullopt;
  const auto it = value->find(key);
  if (it == value->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

template <class Record>
void upsert(std::vector<Record>& records, Record record) {
  // A record with the same TechnicalName is overwritten at its old position. Otherwise the record
  // is appended, so the list keeps first-added order.
  for (auto& existing : records) {
    if (existing.TechnicalName == record.TechnicalName) {
      existing = std::move(record);
      return;
    }
  }
  records.push_back(std::move(record));
}

template <class Record>
const Record* findByName(const std::vector<Record>& records, std::string_view technicalName) {
  for (const auto& record : records) {
    // The pointer points into the vector and is valid only until that vector changes. Every caller
    // holds mu while using it.
    if (record.TechnicalName == technicalName) return &record;
  }
  return nullptr;
}

struct Route {
  std::optional<Endpoint> endpoint;
  std::string tenantID;
  // A default Route (return {}) means an unknown path and gives 404. pick() gives 405 for a known
  // path with another method, and 0 with an endpoint when both match.
  int status = 404;  // when there is no endpoint
};

Route route(std::string_view method, std::string_view path) {
  const auto pick = [&](std::string_view want, Endpoint endpoint, std::string_view tenantID = {}) {
    if (method != want) return Route{std::nullopt, {}, 405};
    return Route{endpoint, std::string(tenantID), 0};
  };
  if (path == "/api/v1/auth/login") return pick("POST", Endpoint::Login);
  if (path == "/api/v1/tenants") return pick("GET", Endpoint::ListTenants);
  constexpr std::string_view kTenants = "/api/v1/tenants/";
  // For example, "/api/v1/tenants/abc/instructions" splits into tenantID "abc" and action
  // "/instructions". A missing action or an empty ID (slash at 0) gives 404.
  if (!StartsWith(path, kTenants)) return {};
  const std::string_view rest = path.substr(kTenants.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  const std::string_view tenantID = rest.substr(0, slash);
  // The action keeps its leading slash, which the comparisons below include. The tenant ID is not
  // checked here; answer() looks it up.
  const std::string_view action = rest.substr(slash);
  if (action == "/instructions") return pick("GET", Endpoint::ListInstructions, tenantID);
  if (action == "/_action/read_instruction")
    return pick("POST", Endpoint::ReadInstruction, tenantID);
  if (action == "/_action/read_instruction_profile")
    return pick("POST", Endpoint::ReadProfile, tenantID);
  if (action == "/prompts") return pick("GET", Endpoint::ListPrompts, tenantID);
  if (action == "/pull-requests") return pick("POST", Endpoint::CreatePullRequest, tenantID);
  return {};
}

struct Account {
  model::UUID id;
  std::string email;
  std::string password;
  std::string token;
};

struct TenantData {
  std::vector<model::Instruction> instructions;
  std::vector<model::InstructionProfile> profiles;
  std::vector<model::Prompt> prompts;
};

// These deleters let unique_ptr free OpenSSL objects with the matching OpenSSL free function.
struct CertificateDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using CertificatePtr = std::unique_ptr<X509, CertificateDeleter>;

// The certificate, its chain and the key a TLS service presents, read before the server is
// made so that a bad file is reported as such.
struct ServerIdentity {
  CertificatePtr certificate;
  std::vector<CertificatePtr> chain;
  std::unique_ptr<EVP_PKEY, KeyDeleter> key;
};

// A memory BIO reads the string's bytes in place, so `pem` must outlive the BIO. A null BIO leaves
// the caller's pointer empty.
std::unique_ptr<BIO, BioDeleter> memoryBio(const std::string& pem) {
  return std::unique_ptr<BIO, BioDeleter>(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

Result<ServerIdentity> readIdentity(const std::string& certificatePEM,
                                    const std::string& privateKeyPEM) {
  ServerIdentity identity;
  auto certBio = memoryBio(certificatePEM);
  // The first PEM certificate is the one presented; the certificates after it form the chain.
  if (certBio)
    identity.certificate.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  if (!identity.certificate) return Error("the TLS certificate holds no PEM certificate");
  // Reading stops at the first PEM_read failure, which is normally the end of the data.
  while (CertificatePtr next{PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr)}) {
    identity.chain.push_back(std::move(next));
  }
  auto keyBio = memoryBio(privateKeyPEM);
  if (keyBio) identity.key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  ERR_clear_error();  // the end of the chain above is reported as an error, too
  if (!identity.key) return Error("the TLS key holds no PEM private key");
  // The result is 1 only when the key matches the certificate's public key. The error queue is
  // cleared so later OpenSSL calls don't see this failure.
  if (X509_check_private_key(identity.certificate.get(), identity.key.get()) != 1) {
    ERR_clear_error();
    return Error("the TLS key does not belong to the TLS certificate");
  }
  return identity;
}

// Returns false at the first failing step; start() then sees the SSLServer as invalid and reports
// a TLS setup failure.
bool useIdentity(SSL_CTX& ctx, const ServerIdentity& identity) {
  if (SSL_CTX_use_certificate(&ctx, identity.certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(&ctx, identity.key.get()) != 1) {
    return false;
  }
  for (const auto& cert : identity.chain) {
    // The context takes over the reference it is given.
    if (X509_up_ref(cert.get()) != 1) return false;
    if (SSL_CTX_add_extra_chain_cert(&ctx, cert.get()) != 1) {
      // On failure the context did not take the extra reference from X509_up_ref, so it is dropped
      // here. The unique_ptr in `chain` keeps its own.
      X509_free(cert.get());
      return false;
    }
  }
  return true;
}

// The host part of a URL that reaches a service listening on `host`.
std::string urlHost(std::string_view host) {
  // Wildcard listen addresses cannot be dialed, so they map to loopback. Other IPv6 literals are
  // bracketed, for example "fe80::1" becomes "[fe80::1]".
  if (host == "0.0.0.0") return "127.0.0.1";
  if (host == "::") return "[::1]";
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]", host);
  return std::string(host);
}

// httplib's own socket setup shares the port with any other listener (SO_REUSEPORT); a port
// in use must be refused instead.
void listenSocketOptions(socket_t sock) {
  // Only SO_REUSEADDR is set, so a second listener on a busy port gets a bind error that start()
  // reports.
  const int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// Used by the constructor, which has no way to return an error. abort ends the process without
// running destructors.
[[noreturn]] void cannotStart(std::string_view why) {
  std::fprintf(stderr, "fake service cannot start: %.*s\n", static_cast<int>(why.size()),
               why.data());
  std::abort();
}

}  // namespace

struct FakeService::Impl {
  // Guards every field below that handlers and public methods touch; it is mutable so const
  // readers can lock it.
  mutable std::mutex mu;
  // Delayed faults wait on `wake` for `stopping`, which the destructor sets before notifying.
  std::condition_variable wake;
  bool stopping = false;

  std::vector<Account> accounts;
  // Accepted tokens, without surrounding white space, and the user each belongs to.
  std::map<std::string, model::UUID, std::less<>> tokens;
  std::vector<model::Tenant> tenants;
  std::map<std::string, TenantData, std::less<>> data;  // by canonical tenant ID
  // Holds at most one fault per endpoint; SetFault replaces the old one.
  std::map<Endpoint, Fault> faults;
  std::vector<RecordedRequest> requests;
  std::vector<model::PullRequest> pullRequests;

  FakeServiceOptions options;
  // The pull request just accepted, handed to OnPullRequest once the lock is released.
  std::optional<std::pair<model::Tenant, model::PullRequest>> accepted;

  std::string certificatePEM;
  std::string scheme = "http";
  // Stays the bound port after a successful start(); -1 or 0 means binding failed.
  int port = 0;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;

  explicit Impl(FakeServiceOptions serviceOptions) : options(std::move(serviceOptions)) {}

  Status start();

  void handle(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mu);
    // Recording comes before routing, so 404, 405 and faulted requests are recorded too.
    if (options.RecordRequests) {
      RecordedRequest record{req.method, req.path, {}, req.body, req.remote_port};
      for (const auto& [name, value] : req.headers) record.Headers.emplace_back(name, value);
      requests.push_back(std::move(record));
    }

    const Route r = route(req.method, req.path);
    if (!r.endpoint) {
      send(res,
           r.status == 405 ? errorReply(405, "method not allowed") : errorReply(404, "not found"));
      return;
    }
    // The fault is copied before its count drops. Times 2 answers two requests and then the fault
    // is erased; Times 0 never reaches erase.
    std::optional<Fault> fault;
    if (auto it = faults.find(*r.endpoint); it != faults.end()) {
      fault = it->second;
      if (it->second.Times > 0 && --it->second.Times == 0) faults.erase(it);
    }
    // wait_for releases mu during the delay, so other requests and setters run meanwhile. It
    // returns early once `stopping` is set, and the copied fault is still used.
    if (fault && fault->Delay.count() > 0)
      wake.wait_for(lock, fault->Delay, [this] { return stopping; });
    if (fault && !fault->AnswerNormally) {
      res.status = fault->Status;
      for (const auto& [name, value] : fault->Headers) res.set_header(name, value);
      // The body is set only when it is nonempty, so a fault with an empty body sends no content.
      if (!fault->Body.empty()) res.set_content(fault->Body, fault->ContentType);
      return;
    }
    send(res, answer(*r.endpoint, r.tenantID, req));
    // `accepted` is set only by createPullRequest. It is moved out and reset while locked, and the
    // callback runs unlocked, because a callback that calls a service method would otherwise block
    // on the non-recursive mu.
    if (accepted) {
      const auto pullRequest = std::move(*accepted);
      accepted.reset();
      lock.unlock();
      options.OnPullRequest(pullRequest.first, pullRequest.second);
    }
  }

  static void send(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
  }

  // The user behind the request's bearer token, or nullopt when it has none that is accepted.
  [[nodiscard]] std::optional<model::UUID> caller(const httplib::Request& req) const {
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (!StartsWith(header, kBearer)) return std::nullopt;
    const auto it = tokens.find(std::string_view(header).substr(kBearer.size()));
    if (it == tokens.end()) return std::nullopt;
    return it->second;
  }

  // Login needs no token. Every other endpoint checks the token first, so an unknown tenant
  // without a token answers 401, not 404.
  Reply answer(Endpoint endpoint, const std::string& tenantID, const httplib::Request& req) {
    if (endpoint == Endpoint::Login) return login(req.body);
    const auto user = caller(req);
    if (!user) return errorReply(401, "unauthorized");
    if (endpoint == Endpoint::ListTenants) return {200, wrapped("items", tenants)};

    const model::Tenant* tenant = nullptr;
    // The UUID's text form must equal the path segment exactly; if IDs repeat, the last match
    // wins.
    for (const auto& t : tenants) {
      if (t.ID.String() == tenantID) tenant = &t;
    }
    if (tenant == nullptr) return errorReply(404, "tenant not found");
    // operator[] gives a known tenant without resources an empty entry, so its lists answer empty
    // items.
    TenantData& resources = data[tenantID];
    switch (endpoint) {
      case Endpoint::ListInstructions:
        return {200, wrapped("items", resources.instructions)};
      case Endpoint::ListPrompts:
        return {200, wrapped("items", resources.prompts)};
      case Endpoint::ReadInstruction: {
        const auto name = textField(req.body, "instruction_technical_name");
        if (!name) return errorReply(400, "instruction_technical_name is required");
        const auto* found = findByName(resources.instructions, *name);
        if (found == nullptr) return errorReply(404, "instruction not found");
        return {200, wrapped("instruction", *found)};
      }
      case Endpoint::ReadProfile: {
        const auto name = textField(req.body, "profile_technical_name");
        if (!name) return errorReply(400, "profile_technical_name is required");
        const auto* found = findByName(resources.profiles, *name);
        if (found == nullptr) return errorReply(404, "profile not found");
        return {200, wrapped("profile", *found)};
      }
      case Endpoint::CreatePullRequest:
        return createPullRequest(*tenant, resources, *user, req.body);
      // Login and ListTenants were answered above; this covers them for the switch.
      default:
        return errorReply(404, "not found");
    }
  }

  // The first account in the order added with the same email and password wins. The token is
  // answered as stored, untrimmed.
  Reply login(const std::string& body) const {
    const auto email = textField(body, "email");
    const auto password = textField(body, "password");
    if (!email || !password) return errorReply(400, "email and password are required");
    for (const auto& account : accounts) {
      if (account.email == *email && account.password == *password) {
        return {200, wrapped("token", account.token)};
      }
    }
    return errorReply(401, "invalid email or password");
  }

  Reply createPullRequest(const model::Tenant& tenant, const TenantData& resources,
                          const model::UUID& user, const std::string& body) {
    auto json = model::ParseJSON(std::string_view(body));
    // Both malformed JSON and JSON of the wrong shape answer 400 with the error's text as the
    // message.
    if (!json) return errorReply(400, json.error().Text());
    auto input = model::DecodeJSON<model::CreatePullRequestInput>(*json);
    if (!input) return errorReply(400, input.error().Text());

    model::PullRequest pr;
    pr.ID = model::UUID::Random();
    pr.TenantID = tenant.ID;
    pr.ResourceType = input->ResourceType;
    pr.ChangeType = input->ChangeType;
    pr.ResourceID = input->ResourceID;
    pr.TechnicalName = input->TechnicalName;
    pr.ReadableName = input->ReadableName;
    // BaseVersion takes the Version of the existing resource of that type with the same technical
    // name. An unknown type or no match leaves it at its default.
    if (input->ResourceType == "instruction") {
      if (const auto* found = findByName(resources.instructions, input->TechnicalName))
        pr.BaseVersion = found->Version;
    } else if (input->ResourceType == "profile") {
      if (const auto* found = findByName(resources.profiles, input->TechnicalName))
        pr.BaseVersion = found->Version;
    } else if (input->ResourceType == "prompt") {
      if (const auto* found = findByName(resources.prompts, input->TechnicalName))
        pr.BaseVersion = found->Version;
    }
    pr.ProposedVersion = input->ProposedVersion;
    pr.CommitMessage = input->CommitMessage;
    pr.Status = "open";
    pr.CreatedByUserID = user;
    pr.Instruction = input->Instruction;
    pr.Prompt = input->Prompt;
    pr.Profile = input->Profile;
    pr.CreatedAt.Text = nowRFC3339();
    pr.UpdatedAt = pr.CreatedAt;
    // Stored in every case, but queued for the callback only when one is set.
    pullRequests.push_back(pr);
    if (options.OnPullRequest) accepted.emplace(tenant, pr);
    return {201, model::EncodeJSON(pr)};
  }
};

Status FakeService::Impl::start() {
  if (options.TLS) {
    std::string certPEM = options.CertificatePEM;
    std::string keyPEM = options.PrivateKeyPEM;
    // A certificate is made only when both are empty; giving one without the other makes
    // readIdentity fail.
    if (certPEM.empty() && keyPEM.empty()) {
      auto made = NewTestCertificate();
      if (!made) return made.error().Wrap("make a test certificate");
      certPEM = std::move(made->CertificatePEM);
      keyPEM = std::move(made->PrivateKeyPEM);
    }
    auto identity = readIdentity(certPEM, keyPEM);
    if (!identity) return identity.error();
    // Kept only after the identity is read successfully; with plain HTTP it stays empty.
    certificatePEM = std::move(certPEM);
    auto ssl = std::make_unique<httplib::SSLServer>(
        [&identity](SSL_CTX& ctx) { return useIdentity(ctx, *identity); });
    if (!ssl->is_valid()) return Error("TLS setup failed");
    server = std::move(ssl);
    scheme = "https";
  } else {
    server = std::make_unique<httplib::Server>();
  }
  // Idle connections are dropped soon, so that stopping never waits long for them.
  server->set_keep_alive_timeout(1);
  // listenSocketOptions replaces httplib's own socket setup for the listening socket.
  server->set_socket_options(listenSocketOptions);
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res);
  };
  // Every path for these five methods reaches handle(), which does its own routing, so unknown
  // paths get the JSON 404 from handle().
  server->Get(".*", handler);
  server->Post(".*", handler);
  server->Put(".*", handler);
  server->Patch(".*", handler);
  server->Delete(".*", handler);
  if (options.OnRequest) {
    server->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      options.OnRequest(req.method, req.path, res.status);
    });
  }

  // Clearing errno first means a nonzero value after a failed bind came from the bind; if it is
  // still 0, a plain message is returned.
  errno = 0;
  if (options.Port == 0) {
    port = server->bind_to_any_port(options.Host);
  } else {
    port = server->bind_to_port(options.Host, options.Port) ? options.Port : -1;
  }
  if (port <= 0) {
    const int bindErrno = errno;
    // The address shows options.Port, which is 0 when a free port was asked for.
    const std::string address = fmt::format("{}:{}", urlHost(options.Host), options.Port);
    if (bindErrno != 0) {
      return Error::System(bindErrno, fmt::format("cannot listen on {}: {}", address,
                                                  platform::SystemErrorText(bindErrno)));
    }
    return Error(fmt::format("cannot listen on {}", address));
  }
  // Serving runs on this thread; start() polls every millisecond until it is up.
  thread = std::thread([this] { server->listen_after_bind(); });
  // stop() is ignored until the server runs.
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

FakeService::FakeService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FakeService::FakeService(FakeServiceOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  // Ends the process through cannotStart, since a constructor cannot return the error.
  if (Status started = impl_->start(); !started) cannotStart(started.error().Text());
}

Result<std::unique_ptr<FakeService>> FakeService::Start(FakeServiceOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  if (Status started = impl->start(); !started) return started.error();
  // The private constructor is called directly because make_unique cannot reach it.
  return std::unique_ptr<FakeService>(new FakeService(std::move(impl)));
}

FakeService::~FakeService() {
  {
    // `stopping` is set under the lock before notifying, so a waiter checking its predicate cannot
    // miss it.
    const std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  if (impl_->thread.joinable()) {
    // stop() comes before join() so that listen_after_bind returns and the thread can end.
    impl_->server->stop();
    impl_->thread.join();
  }
}

std::string FakeService::BaseURL() const {
  return fmt::format("{}://{}:{}", impl_->scheme, urlHost(impl_->options.Host), impl_->port);
}

int FakeService::Port() const { return impl_->port; }

const std::string& FakeService::CertificatePEM() const { return impl_->certificatePEM; }

void FakeService::AddUser(std::string email, std::string password, std::string token) {
  const std::lock_guard lock(impl_->mu);
  const model::UUID id = model::UUID::Random();
  // The map key is the trimmed token, while the account keeps the token as given for the login
  // reply. Reusing a token moves it to the new user's ID.
  impl_->tokens[std::string(TrimSpace(token))] = id;
  impl_->accounts.push_back(Account{id, std::move(email), std::move(password), std::move(token)});
}

void FakeService::AddToken(std::string_view token) {
  const std::lock_guard lock(impl_->mu);
  // emplace leaves a token already present with its old user.
  impl_->tokens.emplace(TrimSpace(token), model::UUID::Random());
}

void FakeService::RevokeToken(const std::string& token) {
  const std::lock_guard lock(impl_->mu);
  // Trimmed like the stored keys, so a token with surrounding white space still matches.
  impl_->tokens.erase(std::string(TrimSpace(token)));
}

void FakeService::AddTenant(model::Tenant tenant) {
  const std::lock_guard lock(impl_->mu);
  impl_->tenants.push_back(std::move(tenant));
}

void FakeService::AddInstruction(const model::UUID& tenantID, model::Instruction instruction) {
  const std::lock_guard lock(impl_->mu);
  // The data key is tenantID.String(), the same text answer() looks up. Resources may be added
  // before their tenant, but they are served only once AddTenant has been called.
  if (instruction.TenantID.IsZero()) instruction.TenantID = tenantID;
  upsert(impl_->data[tenantID.String()].instructions, std::move(instruction));
}

void FakeService::AddProfile(const model::UUID& tenantID, model::InstructionProfile profile) {
  const std::lock_guard lock(impl_->mu);
  if (profile.TenantID.IsZero()) profile.TenantID = tenantID;
  upsert(impl_->data[tenantID.String()].profiles, std::move(profile));
}

void FakeService::AddPrompt(const model::UUID& tenantID, model::Prompt prompt) {
  const std::lock_guard lock(impl_->mu);
  if (prompt.TenantID.IsZero()) prompt.TenantID = tenantID;
  upsert(impl_->data[tenantID.String()].prompts, std::move(prompt));
}

void FakeService::SetFault(Endpoint endpoint, Fault fault) {
  const std::lock_guard lock(impl_->mu);
  // Replaces any earlier fault for the endpoint, together with its remaining Times.
  impl_->faults[endpoint] = std::move(fault);
}

void FakeService::ClearFaults() {
  const std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
}

std::vector<RecordedRequest> FakeService::Requests() const {
  const std::lock_guard lock(impl_->mu);
  // Returns a copy taken under the lock, so later requests don't change it.
  return impl_->requests;
}

void FakeService::ClearRequests() {
  const std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

std::vector<model::PullRequest> FakeService::PullRequests() const {
  const std::lock_guard lock(impl_->mu);
  return impl_->pullRequests;
}

}  // namespace qen::fakes
