// Error values: a message, an optional cause and an optional typed payload.
//
// Errors never cross a package boundary as exceptions. Context is added as a
// lower-case prefix: Wrap("network", cause) reads "network: <cause>". A typed
// payload (for example an api::APIError) is found anywhere in the chain with
// As<T>(err).
#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zelvo {

class Error {
 public:
  // A plain error with the given text.
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error carrying a typed payload; its text is `message`.
  template <typename T>
  static Error WithPayload(std::string message, T payload) {
    Error e(std::move(message));
    e.payload_ = std::make_shared<const std::any>(std::move(payload));
    return e;
  }

  // The full text, including every wrapped cause.
  const std::string& Message() const { return message_; }

  // The wrapped cause, or nullptr.
  const Error* Cause() const { return cause_.get(); }

  // This error's own payload of type T (not the chain's), or nullptr.
  template <typename T>
  const T* Payload() const {
    return payload_ ? std::any_cast<T>(payload_.get()) : nullptr;
  }

  friend Error Wrap(std::string_view prefix, Error cause);

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const std::any> payload_;
};

// "prefix: cause". The cause stays reachable through Cause() and As<T>.
Error Wrap(std::string_view prefix, Error cause);

// The first payload of type T in the chain (this error, then its causes).
template <typename T>
const T* As(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (const T* p = e->Payload<T>()) return p;
  }
  return nullptr;
}

}  // namespace zelvo
