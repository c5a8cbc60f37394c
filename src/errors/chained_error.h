#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::errors {

// The general error value: a message, optionally on top of the error it wraps (which may wrap
// another). Plain display is the outermost message; alternate display joins every message from the
// outermost to the innermost with ": ".
class ChainedError {
 public:
  explicit ChainedError(std::string message) : message_(std::move(message)) {}

  // Puts a context message on top of an existing error.
  ChainedError context(std::string message) const& {
    ChainedError outer(std::move(message));
    outer.cause_ = std::make_shared<const ChainedError>(*this);
    return outer;
  }
  ChainedError context(std::string message) && {
    ChainedError outer(std::move(message));
    outer.cause_ = std::make_shared<const ChainedError>(std::move(*this));
    return outer;
  }

  // A typed error as a general error that keeps its chain: its message on top of the messages of
  // its causes, one link each, rather than everything flattened into one text. An error without
  // causes becomes its message alone.
  template <class E>
  static ChainedError from(const E& error) {
    if constexpr (requires { { error.to_chained() } -> std::convertible_to<ChainedError>; }) {
      return error.to_chained();
    } else if constexpr (requires { { error.display() } -> std::convertible_to<std::string>; }) {
      return ChainedError(error.display());
    } else {
      return ChainedError(error.to_string());
    }
  }

  const std::string& message() const { return message_; }
  const ChainedError* cause() const { return cause_.get(); }

  std::string plain() const { return message_; }

  std::string alternate() const {
    std::string text = message_;
    for (const ChainedError* inner = cause_.get(); inner; inner = inner->cause_.get()) {
      text += ": ";
      text += inner->message_;
    }
    return text;
  }

  // Debug form: the messages as a quoted list, outermost first.
  std::string debug() const;

 private:
  std::string message_;
  std::shared_ptr<const ChainedError> cause_;  // shared: errors are copied cheaply when wrapped
};

// Text in debug form: enclosed in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quote(std::string_view text);

}  // namespace corvane::errors
