#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "logging/filter.h"
#include "logging/subscriber.h"

namespace corvane::logging {

// Writes each event as one line: time, level, span context, target, message and fields.
class FormatSubscriber final : public Subscriber {
 public:
  FormatSubscriber(DirectiveFilter filter, bool colour, std::FILE* out = stdout);

  bool enabled(Level level, std::string_view target) const override;
  void on_event(const Event& event, std::span<const SpanRecord> spans) override;
  LevelFilter max_level() const override;

  // The line without its final line break; exposed for tests.
  std::string format_line(const Event& event, std::span<const SpanRecord> spans) const;

 private:
  DirectiveFilter filter_;
  bool colour_;
  std::FILE* out_;
  std::mutex write_mutex_;
};

// Name of the environment variable holding the filter directives.
inline constexpr const char* kLogFilterVariable = "CORVANE_LOG";

// Builds the formatted subscriber from the environment (filter variable, NO_COLOR) and installs it
// as the process-wide default. On success returns the most verbose level it lets through, when it
// knows one. The filter's warnings go to standard error only when this call installed it.
tl::expected<std::optional<LevelFilter>, SetGlobalDefaultError> install_from_environment();

}  // namespace corvane::logging
