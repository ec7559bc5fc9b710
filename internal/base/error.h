#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qen {

// An error value. Its text is its message, followed by ": " and the text of its cause when
// it wraps one. Context is only ever added with Wrap, so a cause (for example the HTTP
// status of a service refusal, or the errno of a failed system call) stays reachable
// through any number of wrappings.
class Error {
 public:
  explicit Error(std::string message);

  // A refusal by the instruction service: the text is the message alone.
  static Error Api(int statusCode, std::string message);
  // A failed system call: the text is the message; the errno stays reachable.
  static Error System(int errnoValue, std::string message);

  // A new error "context: this".
  [[nodiscard]] Error Wrap(std::string_view context) const;

  [[nodiscard]] std::string Text() const;
  [[nodiscard]] const std::string& Message() const { return message_; }
  [[nodiscard]] const Error* Cause() const { return cause_.get(); }

  // The HTTP status of the first service refusal in the chain, if any.
  [[nodiscard]] std::optional<int> FindApiStatus() const;
  // The errno of the first failed system call in the chain, if any.
  [[nodiscard]] std::optional<int> FindErrno() const;

 private:
  std::string message_;
  std::optional<int> apiStatus_;
  std::optional<int> errno_;
  std::shared_ptr<const Error> cause_;
};

}  // namespace qen
