/*
 * Builds chains of errors in which each Wrap creates a new error that holds a shared copy of the
 * wrapped one as its cause. Text joins the messages from outermost to innermost with ": ". The
 * Find methods walk the same chain and return the first status or errno that was set.
 */
#include "internal/base/error.h"

#include <utility>

namespace qen {

Error::Error(std::string message) : message_(std::move(message)) {}

Error Error::Api(int statusCode, std::string message) {
  Error e(std::move(message));
  e.apiStatus_ = statusCode;
  return e;
}

Error Error::System(int errnoValue, std::string message) {
  Error e(std::move(message));
  e.errno_ = errnoValue;
  return e;
}

Error Error::Wrap(std::string_view context) const {
  Error wrapped{std::string(context)};
  // Holding the copy by shared pointer lets the wrapped error be copied cheaply and outlive the
  // original.
  wrapped.cause_ = std::make_shared<const Error>(*this);
  return wrapped;
}

std::string Error::Text() const {
  std::string text = message_;
  for (const Error* e = cause_.get(); e != nullptr; e = e->cause_.get()) {
    text += ": ";
    text += e->message_;
  }
  return text;
}

std::optional<int> Error::FindApiStatus() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    // The test is whether the optional holds a value, so a stored code of 0 still stops the
    // search.
    if (e->apiStatus_) return e->apiStatus_;
  }
  return std::nullopt;
}

std::optional<int> Error::FindErrno() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->errno_) return e->errno_;
  }
  return std::nullopt;
}

}  // namespace qen
