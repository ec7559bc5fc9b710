/*
 * Implements APIClient over HTTP with JSON bodies. Each method builds a path under /api/v1 and,
 * when needed, a JSON body. It then passes doJSON a Decoder that stores the reply into a local
 * variable. doJSON sends through the shared HttpTransport and turns any status outside 200-299
 * into an Api error via decodeAPIError. Otherwise it parses the first JSON value of the body and
 * hands it to the decoder. Replies that wrap their value under one key are unpacked by
 * readWrapped. NewClient normalises the base URL and makes a curl transport when none is given.
 */
#include "internal/qencli/client.h"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "internal/base/text.h"
#include "internal/model/json_codec.h"

namespace qen::qencli {

// FindApiStatus looks through the whole error chain, so these still match after any number of Wrap
// calls.
bool isUnauthorizedAPIError(const Error& e) { return e.FindApiStatus() == 401; }

bool isNotFoundAPIError(const Error& e) { return e.FindApiStatus() == 404; }

// Only the certificate locations and the response size limit come from the environment. The
// timeout is set separately by NewClient to defaultHTTPTimeout.
ClientOptions clientOptionsFrom(const platform::System& system) {
  const platform::HttpOptions http = platform::HttpOptionsFromEnvironment(system);
  return ClientOptions{http.CAFile, http.CADir, http.MaxResponseBytes};
}

namespace {

// A reply that holds its value under one key: {"items": [...]}, {"instruction": {...}}, ...
template <class T>
struct Wrapped {
  T Value;
};

// Takes the value from `json` (a const value is copied from, any other moved from).
template <class Json, class T>
Status readWrapped(Json&& json, std::string_view key, T& out) {
  // A reply without the key leaves reply.Value default-constructed and still succeeds. For
  // example, {"other": 1} read as an instruction yields an empty Instruction, and {"total": 0}
  // read as a tenant list yields an empty list.
  Wrapped<T> reply;
  const model::JSONPath root;
  if (auto s = model::ReadRecord(std::forward<Json>(json), reply, root,
                                 std::make_tuple(model::Field(key, &Wrapped<T>::Value)));
      !s) {
    return s;
  }
  // `out` is assigned only after a successful read, so on failure the caller's value is left as it
  // was.
  out = std::move(reply.Value);
  return {};
}

// The request bodies that are objects of text values only.
std::string textObject(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  // `out.size() > 1` means a member already follows the opening brace. For example,
  // {{"email","a"},{"password","b"}} gives {"email":"a","password":"b"}, with keys and values
  // escaped by WriteJSON.
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += ',';
    model::WriteJSON(out, key);
    out += ':';
    model::WriteJSON(out, value);
  }
  out += '}';
  return out;
}

// Reads the whole body in 8192-byte chunks until a read returns zero bytes. A failed read returns
// its error, and the text gathered so far is dropped.
Result<std::string> readAll(Reader& in) {
  std::string text;
  std::array<char, 8192> buf{};
  for (;;) {
    auto n = in.Read(buf.data(), buf.size());
    if (!n) return n.error();
    if (*n == 0) return text;
    text.append(buf.data(), *n);
  }
}

// Takes the first JSON value of a successful reply, free to move from it.
using Decoder = std::function<Status(nlohmann::json&&)>;

// The only state is the base URL and the shared transport, both fixed at construction, so calls
// can be made in any order.
class Client final : public APIClient {
 public:
  Client(std::string baseURL, std::shared_ptr<platform::HttpTransport> http)
      : baseURL_(std::move(baseURL)), httpClient_(std::move(http)) {}

  // The email is trimmed but the password is sent byte for byte. The body is flagged as secret for
  // the transport, and no bearer header is sent. The token is returned untrimmed (for example "
  // tok-2\t"), but one that is blank after trimming is refused.
  Result<std::string> Login(const std::string& email, const std::string& password) override {
    std::string token;
    const Decoder decode = [&token](nlohmann::json&& json) {
      return readWrapped(std::move(json), "token", token);
    };
    const std::string body = textObject({{"email", TrimSpace(email)}, {"password", password}});
    if (auto s = doJSON("POST", "/api/v1/auth/login", "", body, &decode, true); !s)
      return s.error();
    if (TrimSpace(token).empty()) return Error("login response did not include a token");
    return token;
  }

  Result<std::vector<model::Tenant>> ListTenants(const std::string& token) override {
    return list<model::Tenant>("/api/v1/tenants", token);
  }

  Result<std::vector<model::Instruction>> ListInstructions(const std::string& tenantID,
                                                           const std::string& token) override {
    return list<model::Instruction>("/api/v1/tenants/" + tenantID + "/instructions", token);
  }

  Result<std::vector<model::Prompt>> ListPrompts(const std::string& tenantID,
                                                 const std::string& token) override {
    return list<model::Prompt>("/api/v1/tenants/" + tenantID + "/prompts", token);
  }

  Result<model::Instruction> ReadInstruction(const std::string& tenantID, const std::string& token,
                                             const std::string& technicalName) override {
    // Instructions and profiles are read by a POST to an _action route that carries the technical
    // name in the body. The reply is unwrapped from "instruction" or "profile".
    return read<model::Instruction>(
        "/api/v1/tenants/" + tenantID + "/_action/read_instruction", token,
        textObject({{"instruction_technical_name", technicalName}}), "instruction");
  }

  Result<model::InstructionProfile> ReadProfile(const std::string& tenantID,
                                                const std::string& token,
                                                const std::string& technicalName) override {
    return read<model::InstructionProfile>(
        "/api/v1/tenants/" + tenantID + "/_action/read_instruction_profile", token,
        textObject({{"profile_technical_name", technicalName}}), "profile");
  }

  Result<model::Prompt> ReadPrompt(const std::string& tenantID, const std::string& token,
                                   const std::string& technicalName) override {
    // There is no per-prompt route, so the whole list is fetched and the first prompt whose
    // trimmed name equals the trimmed request wins, case-sensitively. A miss is made an Api 404,
    // so isNotFoundAPIError treats it like a service refusal.
    auto prompts = ListPrompts(tenantID, token);
    if (!prompts) return prompts.error();
    const std::string_view want = TrimSpace(technicalName);
    for (auto& prompt : *prompts) {
      if (TrimSpace(prompt.TechnicalName) == want) return std::move(prompt);
    }
    return Error::Api(404, "not found");
  }

  Result<model::PullRequest> CreatePullRequest(
      const std::string& tenantID, const std::string& token,
      const model::CreatePullRequestInput& payload) override {
    // The pull request reply is decoded from the top-level value, not from under a wrapper key.
    model::PullRequest pr;
    const Decoder decode = [&pr](nlohmann::json&& json) {
      return model::ReadJSON(std::move(json), pr, model::JSONPath());
    };
    if (auto s = doJSON("POST", "/api/v1/tenants/" + tenantID + "/pull-requests", token,
                        model::EncodeJSON(payload), &decode);
        !s) {
      return s.error();
    }
    return pr;
  }

 private:
  template <class T>
  Result<std::vector<T>> list(const std::string& path, const std::string& token) {
    std::vector<T> items;
    const Decoder decode = [&items](nlohmann::json&& json) {
      return readWrapped(std::move(json), "items", items);
    };
    if (auto s = doJSON("GET", path, token, std::nullopt, &decode); !s) return s.error();
    return items;
  }

  template <class T>
  Result<T> read(const std::string& path, const std::string& token, std::string body,
                 std::string_view key) {
    // Value-initialised, so a reply without the wrapper key returns an empty record rather than
    // indeterminate fields.
    T record{};
    const Decoder decode = [&record, key](nlohmann::json&& json) {
      return readWrapped(std::move(json), key, record);
    };
    if (auto s = doJSON("POST", path, token, std::move(body), &decode); !s) return s.error();
    return record;
  }

  // Every request goes through here: the payload (already JSON) as body, the bearer token when
  // there is one, the refusal of a status outside 200-299, and the reply's first JSON value
  // handed to `target`.
  Status doJSON(std::string_view method, std::string_view path, std::string_view token,
                std::optional<std::string> payload, const Decoder* target,
                bool secretBody = false) {
    platform::HttpRequest request;
    request.Method = std::string(method);
    request.URL = baseURL_ + std::string(path);
    // Content-Type is only set when there is a body, so a GET sends neither that header nor a
    // body.
    if (payload) request.Headers.push_back({"Content-Type", "application/json"});
    // A blank token after trimming sends no Authorization header at all. Otherwise the trimmed
    // token is used, so " tok-1 " goes out as "Bearer tok-1".
    if (const std::string_view bearer = TrimSpace(token); !bearer.empty()) {
      request.Headers.push_back({"Authorization", "Bearer " + std::string(bearer)});
    }
    request.Body = std::move(payload);
    request.SecretBody = secretBody;

    auto response = httpClient_->Do(request);
    // A transport failure, such as a timeout or a refused connection, is returned as the transport
    // reported it, with no Api status.
    if (!response) return response.error();
    Reader& body = *response->Body;
    // Any status outside 200-299, including 3xx, is a refusal. Only the bounded start of its body
    // is read.
    if (response->StatusCode < 200 || response->StatusCode > 299) {
      return detail::decodeAPIError(response->StatusCode, body);
    }
    if (target != nullptr) {
      // The reply is parsed from the buffer it arrived in, which is released before the value
      // is decoded.
      Result<nlohmann::json> json = [&body] {
        std::string text;
        const std::optional<Error> readError = platform::ReadBody(body, text);
        // Only the first JSON value counts. An empty 2xx body, including a 204, fails here as
        // "unexpected end of input" and carries no Api status.
        return model::ParseFirstJSON(text, readError);
      }();
      if (!json) return json.error();
      return (*target)(std::move(*json));
    }
    // With no decoder, the body is still read to its end, and a read error fails the call.
    if (auto rest = readAll(body); !rest) return rest.error();
    return {};
  }

  std::string baseURL_;
  // Shared, so a caller-supplied transport can outlive this client or be used by others.
  std::shared_ptr<platform::HttpTransport> httpClient_;
};

}  // namespace

namespace detail {

// Counts characters, not bytes, and each run of line breaks counts as one character. For example,
// "no\r\n\nway\nout" becomes "no way out". The check comes before each character, so a text of
// exactly kMaxServiceTextLength characters gets no "…", while one more character adds it.
std::string boundServiceText(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size()) {
    if (count == kMaxServiceTextLength) return out + "…";
    if (text[pos] == '\r' || text[pos] == '\n') {
      while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
      out += ' ';
    } else {
      // A multi-byte character is copied whole and counted once, so the cut never splits one.
      const std::size_t size = DecodeRune(text, pos).size;
      out.append(text.substr(pos, size));
      pos += size;
    }
    ++count;
  }
  return out;
}

Error decodeAPIError(int statusCode, Reader& body) {
  std::string text;
  std::array<char, 8192> buf{};
  // Each read asks for at most the bytes still allowed, so no more than kMaxErrorBodyBytes is
  // kept. A read error or end of body stops reading but keeps the text already read.
  while (text.size() < kMaxErrorBodyBytes) {
    auto n = body.Read(buf.data(), std::min(buf.size(), kMaxErrorBodyBytes - text.size()));
    if (!n || *n == 0) break;
    text.append(buf.data(), *n);
  }
  // Only a body that parses as a single JSON value is searched for "error". A cut-off or
  // multi-value body falls through to the plain-text path.
  if (auto json = model::ParseJSON(std::string_view(text)); json) {
    std::string message;
    // The message is kept untrimmed when it is non-blank. A non-string "error", or a non-object
    // body such as an array or null, fails this read and falls through to the trimmed body.
    if (readWrapped(*json, "error", message) && !TrimSpace(message).empty()) {
      return Error::Api(statusCode, boundServiceText(message));
    }
  }
  return Error::Api(statusCode, boundServiceText(TrimSpace(text)));
}

}  // namespace detail

std::unique_ptr<APIClient> NewClient(std::string_view baseURL,
                                     std::shared_ptr<platform::HttpTransport> http) {
  if (!http) {
    platform::HttpOptions options;
    options.Timeout = defaultHTTPTimeout;
    http = platform::NewCurlTransport(options);
  }
  return std::make_unique<Client>(std::string(TrimRightChars(TrimSpace(baseURL), "/")),
                                  std::move(http));
}

// The transport is built with the given certificate settings and response size limit, plus the
// default timeout.
std::unique_ptr<APIClient> NewClient(std::string_view baseURL, const ClientOptions& options) {
  platform::HttpOptions http;
  http.Timeout = defaultHTTPTimeout;
  http.CAFile = options.CAFile;
  http.CADir = options.CADir;
  http.MaxResponseBytes = options.MaxResponseBytes;
  return NewClient(baseURL, platform::NewCurlTransport(std::move(http)));
}

}  // namespace qen::qencli
