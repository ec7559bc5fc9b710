#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/io.h"
#include "internal/base/result.h"
#include "internal/platform/system.h"

namespace qen::platform {

struct HttpHeader {
  std::string Name;
  std::string Value;
};

struct HttpRequest {
  std::string Method;
  std::string URL;
  std::vector<HttpHeader> Headers;
  std::optional<std::string> Body;  // none: the request has no body
  // The body holds a secret (a password): like a request with an "Authorization" header, it
  // never follows a redirect to another origin.
  bool SecretBody = false;
};

// The final answer to a request. The body is read as a stream while it arrives; dropping the
// response ends the exchange, whether or not the body was read to its end.
struct HttpResponse {
  int StatusCode = 0;
  std::unique_ptr<Reader> Body;
};

// Performs HTTP requests. One request at a time per transport; a transport may be reused.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends the request and waits for the status of the final response. A failure (a bad URL, name
  // resolution, connection, TLS, timeout), also one while the body is read, reads
  // `METHOD "URL": cause`, the URL without its user name and password.
  virtual Result<HttpResponse> Do(const HttpRequest& request) = 0;
};

inline constexpr std::size_t kDefaultMaxResponseBytes = std::size_t{64} * 1024 * 1024;

struct HttpOptions {
  // The limit for a whole exchange: connecting, sending, waiting and reading the body.
  std::chrono::milliseconds Timeout{std::chrono::seconds(15)};
  // Certificates to trust instead of the system's bundle, and directories of hashed
  // certificates (several separated by ":"). Empty: the system's defaults.
  std::string CAFile;
  std::string CADir;
  // The most bytes of a body, counted after decoding, so that a small compressed answer cannot
  // fill the memory.
  std::size_t MaxResponseBytes = kDefaultMaxResponseBytes;
};

// Reads the rest of a body into `text`, after what it already holds. A body of the libcurl
// transport hands over the buffer it received into instead of copying it. Returns the failure
// that ended the body early, if any; what arrived before it is in `text` all the same.
std::optional<Error> ReadBody(Reader& body, std::string& text);

// The trust settings of the environment, SSL_CERT_FILE and SSL_CERT_DIR (blank counts as unset),
// and the body limit QEN_MAX_RESPONSE_BYTES (a positive number of bytes; anything else counts as
// unset).
HttpOptions HttpOptionsFromEnvironment(const System& system);

// The URL without the user name and password of its authority, for messages.
std::string RedactURL(std::string_view url);

// The libcurl transport. Redirects are followed (http and https only, at most 10), except from
// https to http and, for a request with credentials (an "Authorization" header or a secret body),
// to another origin; such an answer fails naming both URLs. The "Authorization" header is sent to
// the original host only; proxies come from the usual environment variables; certificates are
// always verified; compressed answers are accepted.
std::shared_ptr<HttpTransport> NewCurlTransport(HttpOptions options = {});

}  // namespace qen::platform
