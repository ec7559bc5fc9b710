#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/io.h"
#include "internal/base/result.h"
#include "internal/model/records.h"
#include "internal/platform/http_transport.h"
#include "internal/platform/system.h"

namespace qen::qencli {

// The instruction service as the commands see it. A refusal by the service is an
// Error::Api(status, message) somewhere in the returned error's chain.
class APIClient {
 public:
  virtual ~APIClient() = default;
  virtual Result<model::PullRequest> CreatePullRequest(
      const std::string& tenantID, const std::string& token,
      const model::CreatePullRequestInput& payload) = 0;
  virtual Result<std::vector<model::Instruction>> ListInstructions(const std::string& tenantID,
                                                                   const std::string& token) = 0;
  virtual Result<std::vector<model::Prompt>> ListPrompts(const std::string& tenantID,
                                                         const std::string& token) = 0;
  virtual Result<std::vector<model::Tenant>> ListTenants(const std::string& token) = 0;
  // The token exactly as the service sent it.
  virtual Result<std::string> Login(const std::string& email, const std::string& password) = 0;
  virtual Result<model::Instruction> ReadInstruction(const std::string& tenantID,
                                                     const std::string& token,
                                                     const std::string& technicalName) = 0;
  virtual Result<model::InstructionProfile> ReadProfile(const std::string& tenantID,
                                                        const std::string& token,
                                                        const std::string& technicalName) = 0;
  // Picks the prompt from the tenant's list; a missing one is a 404 "not found" like the others.
  virtual Result<model::Prompt> ReadPrompt(const std::string& tenantID, const std::string& token,
                                           const std::string& technicalName) = 0;
};

// Whether the error is, or wraps, a refusal with HTTP status 401 or 404.
bool isUnauthorizedAPIError(const Error& e);
bool isNotFoundAPIError(const Error& e);

// The whole-request time limit of a client that makes its own transport.
inline constexpr std::chrono::seconds defaultHTTPTimeout{15};

// How a client that makes its own transport verifies certificates.
struct ClientOptions {
  std::string CAFile;                                                 // SSL_CERT_FILE
  std::string CADir;                                                  // SSL_CERT_DIR
  std::size_t MaxResponseBytes = platform::kDefaultMaxResponseBytes;  // QEN_MAX_RESPONSE_BYTES
};
ClientOptions clientOptionsFrom(const platform::System& system);

// The base URL is trimmed and loses its trailing "/" characters. Without a transport the
// client makes its own, with the timeout defaultHTTPTimeout.
std::unique_ptr<APIClient> NewClient(std::string_view baseURL,
                                     std::shared_ptr<platform::HttpTransport> http = nullptr);
std::unique_ptr<APIClient> NewClient(std::string_view baseURL, const ClientOptions& options);

namespace detail {
// How much of a refusal's body is read, and how many characters of its text are kept.
inline constexpr std::size_t kMaxErrorBodyBytes = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxServiceTextLength = 1000;

// A service's text as one line of at most kMaxServiceTextLength characters: each run of line
// breaks becomes one space, and a longer text ends in "…".
std::string boundServiceText(std::string_view text);

// The refusal for a response outside 200-299: the service's "error" text when the body is
// an object with a non-blank one, otherwise the trimmed body; either bounded to one line.
Error decodeAPIError(int statusCode, Reader& body);
}  // namespace detail

}  // namespace qen::qencli
