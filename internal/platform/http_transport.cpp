#include "internal/platform/http_transport.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>

#include "internal/base/text.h"

namespace qen::platform {

HttpOptions HttpOptionsFromEnvironment(const System& system) {
  HttpOptions options;
  const auto setting = [&system](std::string_view name) {
    auto value = system.Getenv(name);
    if (!value || TrimSpace(*value).empty()) return std::string();
    return *value;
  };
  options.CAFile = setting("SSL_CERT_FILE");
  options.CADir = setting("SSL_CERT_DIR");
  const std::string limit(TrimSpace(setting("QEN_MAX_RESPONSE_BYTES")));
  std::size_t bytes = 0;
  const auto [end, ec] = std::from_chars(limit.data(), limit.data() + limit.size(), bytes);
  if (ec == std::errc() && end == limit.data() + limit.size() && bytes > 0)
    options.MaxResponseBytes = bytes;
  return options;
}

std::string RedactURL(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t start = scheme + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct URLDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

using Clock = std::chrono::steady_clock;

constexpr long kReceiveBufferBytes = 512L * 1024;

// The parts of a URL that make its origin, and the URL itself; relative URLs are taken against
// `base`. Empty when it cannot be parsed.
struct ParsedURL {
  std::string Full;
  std::string Scheme;
  std::string Host;
  std::string Port;
};

std::optional<ParsedURL> parseURL(const std::string& base, const std::string& url) {
  std::unique_ptr<CURLU, URLDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  if (!base.empty() && curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto part = [&handle](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* raw = nullptr;
    if (curl_url_get(handle.get(), which, &raw, flags) != CURLUE_OK) return std::nullopt;
    const std::unique_ptr<char, CurlStringDeleter> text(raw);
    return std::string(text.get());
  };
  auto full = part(CURLUPART_URL, 0);
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!full || !scheme || !host || !port) return std::nullopt;
  return ParsedURL{*full, ToLowerASCII(*scheme), ToLowerASCII(*host), *port};
}

// Connections, TLS sessions and name lookups kept across the requests of one transport, so
// that the requests of a command reuse one connection.
class SharedCache {
 public:
  SharedCache() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCache::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCache::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  SharedCache(const SharedCache&) = delete;
  SharedCache& operator=(const SharedCache&) = delete;
  ~SharedCache() {
    if (share_ != nullptr) curl_share_cleanup(share_);
  }
  [[nodiscard]] CURLSH* get() const { return share_; }

 private:
  static void lock(CURL* /*unused*/, curl_lock_data data, curl_lock_access /*unused*/, void* self) {
    static_cast<SharedCache*>(self)->mutexFor(data).lock();
  }
  static void unlock(CURL* /*unused*/, curl_lock_data data, void* self) {
    static_cast<SharedCache*>(self)->mutexFor(data).unlock();
  }
  std::mutex& mutexFor(curl_lock_data data) {
    const auto index = static_cast<std::size_t>(data);
    return mutexes_[std::min(index, mutexes_.size() - 1)];
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> mutexes_;
};

// One exchange: the request is sent when it starts, and the body is then pulled from the
// connection as the reader asks for it.
class Transfer final : public Reader {
 public:
  Transfer(std::shared_ptr<SharedCache> cache, const HttpRequest& request)
      : cache_(std::move(cache)),
        method_(request.Method),
        url_(request.URL),
        body_(request.Body),
        credentials_(
            request.SecretBody ||
            std::any_of(request.Headers.begin(), request.Headers.end(), [](const HttpHeader& h) {
              return ToLowerASCII(h.Name) == "authorization";
            })) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() override {
    if (multi_ && easy_) curl_multi_remove_handle(multi_.get(), easy_.get());
  }

  // Sends the request and waits for the first byte of the body or the end of the exchange.
  Result<int> Start(const std::vector<HttpHeader>& headers, const HttpOptions& options) {
    if (auto s = checkURL(); !s) return s.error();
    timeout_ = options.Timeout;
    deadline_ = Clock::now() + options.Timeout;
    maxBytes_ = options.MaxResponseBytes;
    if (auto s = configure(headers, options); !s) return s.error();
    while (!done_ && buffered() == 0) step();
    if (done_ && !failure_.empty()) return fail(failure_);
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
  }

  Result<std::size_t> Read(char* buf, std::size_t size) override {
    while (!done_ && buffered() == 0) step();
    if (buffered() > 0) {
      const std::size_t n = std::min(size, buffered());
      std::memcpy(buf, received_.data() + readPos_, n);
      readPos_ += n;
      if (readPos_ == received_.size()) {
        received_.clear();
        readPos_ = 0;
      }
      return n;
    }
    if (!failure_.empty()) return fail(failure_);
    return std::size_t{0};
  }

  // Waits for the whole body and appends it to `text`; when nothing was taken from the body
  // yet and `text` is empty, the receive buffer itself becomes `text`.
  std::optional<Error> TakeRest(std::string& text) {
    while (!done_) step(true);
    if (text.empty() && readPos_ == 0) {
      text.swap(received_);
    } else {
      text.append(received_, readPos_);
    }
    received_.clear();
    readPos_ = 0;
    if (!failure_.empty()) return fail(failure_);
    return std::nullopt;
  }

 private:
  [[nodiscard]] std::size_t buffered() const { return received_.size() - readPos_; }

  [[nodiscard]] Error fail(std::string_view cause) const {
    return Error(fmt::format("{} {}: {}", method_, Quote(RedactURL(url_)), cause));
  }

  // Only absolute http and https URLs: libcurl would otherwise guess a scheme for "host/path".
  Status checkURL() const {
    std::unique_ptr<CURLU, URLDeleter> url(curl_url());
    if (!url) return fail("out of memory");
    if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, url_.c_str(), 0);
        rc != CURLUE_OK) {
      return fail(curl_url_strerror(rc));
    }
    char* rawScheme = nullptr;
    curl_url_get(url.get(), CURLUPART_SCHEME, &rawScheme, 0);
    const std::unique_ptr<char, CurlStringDeleter> scheme(rawScheme);
    const std::string_view name = scheme ? scheme.get() : "";
    if (name != "http" && name != "https")
      return fail(fmt::format("unsupported protocol scheme {}", Quote(name)));
    return {};
  }

  Status configure(const std::vector<HttpHeader>& headers, const HttpOptions& options) {
    easy_.reset(curl_easy_init());
    multi_.reset(curl_multi_init());
    if (!easy_ || !multi_) return fail("out of memory");
    CURL* h = easy_.get();
    CURLcode rc = CURLE_OK;
    const auto set = [&rc, h](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
    };

    set(CURLOPT_ERRORBUFFER, errorBuffer_.data());
    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.Timeout.count()));
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    // Headers set here, "Authorization" among them, go to the original host only.
    set(CURLOPT_UNRESTRICTED_AUTH, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.CAFile.empty()) set(CURLOPT_CAINFO, options.CAFile.c_str());
    if (!options.CADir.empty()) set(CURLOPT_CAPATH, options.CADir.c_str());
    set(CURLOPT_ACCEPT_ENCODING, "");
    // Fewer, larger pieces for large answers; libcurl treats the size as a request.
    set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    set(CURLOPT_USERAGENT, "qen");
    if (cache_->get() != nullptr) set(CURLOPT_SHARE, cache_->get());
    set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    set(CURLOPT_HEADERDATA, this);

    if (method_ == "GET" && !body_) {
      set(CURLOPT_HTTPGET, 1L);
    } else if (method_ == "HEAD" && !body_) {
      set(CURLOPT_NOBODY, 1L);
    } else {
      // POST stays a plain POST so that a 303 turns it into a GET; other methods are sent as named.
      if (method_ == "POST") {
        set(CURLOPT_POST, 1L);
      } else {
        set(CURLOPT_CUSTOMREQUEST, method_.c_str());
      }
      if (body_ || method_ == "POST") {
        const std::string& body = body_ ? *body_ : emptyBody_;
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(CURLOPT_POSTFIELDS, body.c_str());
      }
    }

    bool hasContentType = false;
    for (const auto& header : headers) {
      if (ToLowerASCII(header.Name) == "content-type") hasContentType = true;
      if (!appendHeader(header.Name + ": " + header.Value)) return fail("out of memory");
    }
    // Without these libcurl would add a form content type and wait for "100 Continue".
    const bool sendsBody = body_ || method_ == "POST";
    if (sendsBody && !hasContentType && !appendHeader("Content-Type:"))
      return fail("out of memory");
    if (!appendHeader("Expect:")) return fail("out of memory");
    set(CURLOPT_HTTPHEADER, headers_.get());
    if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));

    if (const CURLMcode mc = curl_multi_add_handle(multi_.get(), h); mc != CURLM_OK) {
      return fail(curl_multi_strerror(mc));
    }
    return {};
  }

  bool appendHeader(const std::string& line) {
    curl_slist* list = curl_slist_append(headers_.get(), line.c_str());
    if (list == nullptr) return false;
    (void)headers_.release();
    headers_.reset(list);
    return true;
  }

  // The callbacks run inside libcurl: no exception may leave them. A refusal stops the transfer
  // (libcurl then fails it) and keeps the reason for the error.
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    try {
      if (!transfer->withinLimits(n)) return 0;
      transfer->received_.append(data, n);
      return n;
    } catch (...) {
      transfer->abort("out of memory while reading the answer");
      return 0;
    }
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    try {
      return transfer->header(std::string_view(data, n)) ? n : 0;
    } catch (...) {
      transfer->abort("out of memory while reading the answer");
      return 0;
    }
  }

  void abort(std::string reason) noexcept {
    if (abortReason_.empty()) abortReason_ = std::move(reason);
  }

  // Decoding a compressed answer happens inside one libcurl call, between its own time checks;
  // the time limit is therefore checked for every decoded piece as well.
  bool withinLimits(std::size_t more) noexcept {
    if (const auto now = Clock::now(); now > deadline_) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - (deadline_ - timeout_));
      abort(fmt::format("Operation timed out after {} milliseconds with {} bytes received",
                        elapsed.count(), total_));
      return false;
    }
    total_ += more;
    if (total_ > maxBytes_) {
      abort(fmt::format("the answer is larger than {} bytes (see QEN_MAX_RESPONSE_BYTES)",
                        maxBytes_));
      return false;
    }
    return true;
  }

  // Watches the head of every answer on the way, so that a redirect can be refused before
  // libcurl follows it.
  bool header(std::string_view line) {
    if (StartsWith(line, "HTTP/")) {
      const std::size_t space = line.find(' ');
      headStatus_ = 0;
      if (space != std::string_view::npos) {
        std::from_chars(line.data() + space + 1, line.data() + line.size(), headStatus_);
      }
      location_.clear();
      return true;
    }
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      const std::string name = ToLowerASCII(TrimSpace(line.substr(0, colon)));
      if (name == "location") location_ = std::string(TrimSpace(line.substr(colon + 1)));
      if (name == "content-length" && headStatus_ >= 200 && headStatus_ < 300)
        reserveFor(TrimSpace(line.substr(colon + 1)));
      return true;
    }
    if (!TrimSpace(line).empty()) return true;
    const bool redirect = headStatus_ >= 300 && headStatus_ < 400 && headStatus_ != 304;
    if (!redirect || location_.empty()) return true;
    char* rawCurrent = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &rawCurrent);
    const std::string current = rawCurrent != nullptr ? rawCurrent : url_;
    const auto from = parseURL("", current);
    const auto to = parseURL(current, location_);
    // What libcurl cannot parse it does not follow either.
    if (!from || !to) return true;
    const char* reason = nullptr;
    if (from->Scheme == "https" && to->Scheme != "https") {
      reason = "it leaves https";
    } else if (credentials_ &&
               (from->Scheme != to->Scheme || from->Host != to->Host || from->Port != to->Port)) {
      reason = "the request carries credentials and the target is another origin";
    }
    if (reason == nullptr) return true;
    abort(fmt::format("redirect from {} to {} not followed: {}", Quote(RedactURL(from->Full)),
                      Quote(RedactURL(to->Full)), reason));
    return false;
  }

  // Makes room for the announced body of a successful answer at once rather than by doubling,
  // within the body limit (a compressed answer announces less than it decodes to; the rest
  // still grows as it comes).
  void reserveFor(std::string_view length) {
    std::size_t bytes = 0;
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), bytes);
    if (ec != std::errc() || end != length.data() + length.size()) return;
    received_.reserve(std::min(bytes, maxBytes_));
  }

  // Lets libcurl make progress, waiting for the connection when it has nothing to do: when
  // nothing is buffered, or, while the whole body is awaited, until the exchange is done.
  void step(bool wholeBody = false) {
    int running = 0;
    if (const CURLMcode mc = curl_multi_perform(multi_.get(), &running); mc != CURLM_OK) {
      finish(curl_multi_strerror(mc));
      return;
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const CURLcode rc = message->data.result;
      if (rc == CURLE_OK) {
        finish("");
      } else if (!abortReason_.empty()) {
        finish(abortReason_);
      } else {
        finish(errorBuffer_[0] != '\0' ? std::string(errorBuffer_.data())
                                       : std::string(curl_easy_strerror(rc)));
      }
    }
    if (done_ || (!wholeBody && buffered() > 0)) return;
    if (const CURLMcode mc = curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
        mc != CURLM_OK) {
      finish(curl_multi_strerror(mc));
    }
  }

  void finish(std::string failure) {
    done_ = true;
    failure_ = std::move(failure);
  }

  std::shared_ptr<SharedCache> cache_;
  std::string method_;
  std::string url_;
  std::optional<std::string> body_;
  bool credentials_;
  std::string emptyBody_;
  std::chrono::milliseconds timeout_{0};
  Clock::time_point deadline_;
  std::size_t maxBytes_ = kDefaultMaxResponseBytes;
  std::size_t total_ = 0;
  int headStatus_ = 0;
  std::string location_;
  std::string abortReason_;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  std::array<char, CURL_ERROR_SIZE> errorBuffer_{};
  // The easy handle is removed from the multi handle first and freed before it.
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::string received_;
  std::size_t readPos_ = 0;
  bool done_ = false;
  std::string failure_;
};

}  // namespace

std::optional<Error> ReadBody(Reader& body, std::string& text) {
  if (auto* transfer = dynamic_cast<Transfer*>(&body)) return transfer->TakeRest(text);
  std::array<char, 65536> chunk{};
  for (;;) {
    auto n = body.Read(chunk.data(), chunk.size());
    if (!n) return n.error();
    if (*n == 0) return std::nullopt;
    text.append(chunk.data(), *n);
  }
}

namespace {

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(HttpOptions options)
      : options_(std::move(options)), cache_(std::make_shared<SharedCache>()) {}

  Result<HttpResponse> Do(const HttpRequest& request) override {
    auto transfer = std::make_unique<Transfer>(cache_, request);
    auto status = transfer->Start(request.Headers, options_);
    if (!status) return status.error();
    return HttpResponse{*status, std::move(transfer)};
  }

 private:
  HttpOptions options_;
  std::shared_ptr<SharedCache> cache_;
};

}  // namespace

std::shared_ptr<HttpTransport> NewCurlTransport(HttpOptions options) {
  static std::once_flag initialized;
  std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::make_shared<CurlTransport>(std::move(options));
}

}  // namespace qen::platform
