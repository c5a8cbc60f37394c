#pragma once

// The trace-level span of a Python method and its "return" event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "logging/subscriber.h"

namespace corvane::python {

class MethodSpan {
 public:
  // Inline as the span itself: most calls find tracing off.
  [[gnu::always_inline]] MethodSpan(std::string_view target, std::string_view name)
      : target_(target), span_(logging::Level::Trace, target, name) {}

  // The debug form of the result as the field `return`; `debug` runs only when the event is wanted.
  template <class Debug>
  void returned(Debug&& debug) const {
    if (!logging::enabled(logging::Level::Trace, target_)) return;
    logging::emit(logging::Level::Trace, target_, "return", {logging::Field{"return", std::forward<Debug>(debug)()}});
  }

 private:
  std::string_view target_;
  logging::Span span_;
};

// A block number that may be absent, as its debug form shows it: "Some(7)" or "None".
inline std::string optional_block_text(const std::optional<std::uint64_t>& block) {
  return block ? "Some(" + std::to_string(*block) + ")" : std::string("None");
}

}  // namespace corvane::python
