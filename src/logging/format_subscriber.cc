/*
 * Formats events as single text lines and writes them to a FILE stream, filtered by a
 * DirectiveFilter. format_line assembles the UTC time, the level label (optionally coloured), the
 * span chain, the target, the message and the fields. on_event adds a newline, then writes and
 * flushes under a mutex. install_from_environment reads the filter variable and NO_COLOR, builds
 * the subscriber and installs it as the global default.
 */
#include "logging/format_subscriber.h"

#include <chrono>
#include <cstdlib>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace corvane::logging {

namespace {

// Each level gets its own terminal escape sequence; the empty string covers values outside the
// enum.
std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
  }
  return "";
}

void append_fields(std::string& line, const std::vector<Field>& fields, std::string_view separator) {
  bool first = true;
  for (const auto& f : fields) {
    if (!first) line += separator;
    first = false;
    line += f.name;
    line += '=';
    line += f.value;
  }
}

std::string utc_now() {
  const auto now = std::chrono::system_clock::now();
  const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(now);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - seconds).count();
  // fmt prints the whole seconds in UTC, then the sub-second remainder as six zero-padded
  // microsecond digits; 2 µs gives ".000002Z".
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06}Z", seconds, micros);
}

}  // namespace

FormatSubscriber::FormatSubscriber(DirectiveFilter filter, bool colour, std::FILE* out)
    : filter_(std::move(filter)), colour_(colour), out_(out) {}

bool FormatSubscriber::enabled(Level level, std::string_view target) const {
  return filter_.enabled(level, target);
}

LevelFilter FormatSubscriber::max_level() const { return filter_.max_level(); }

std::string FormatSubscriber::format_line(const Event& event, std::span<const SpanRecord> spans) const {
  std::string line = utc_now();
  line += ' ';
  if (colour_) line += level_colour(event.level);
  line += level_label(event.level);
  if (colour_) line += "\x1b[0m";
  line += ' ';
  // Spans appear in the order given, each as its name, optional {k=v k=v} fields and a colon, e.g.
  // "req{id=7}:db: ledger: saved n=3".
  for (const auto& span : spans) {
    line += span.name;
    if (!span.fields.empty()) {
      line += '{';
      append_fields(line, span.fields, " ");
      line += '}';
    }
    line += ':';
  }
  if (!spans.empty()) line += ' ';
  line += event.target;
  line += ": ";
  line += event.message;
  if (!event.fields.empty()) {
    line += ' ';
    append_fields(line, event.fields, " ");
  }
  return line;
}

void FormatSubscriber::on_event(const Event& event, std::span<const SpanRecord> spans) {
  auto line = format_line(event, spans);
  line += '\n';
  // The line is built before the lock is taken; only the write and flush are serialized, so
  // concurrent events come out as whole lines.
  std::lock_guard lock(write_mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

tl::expected<std::optional<LevelFilter>, SetGlobalDefaultError> install_from_environment() {
  const char* spec = std::getenv(kLogFilterVariable);
  std::vector<std::string> warnings;
  // An unset variable parses as an empty spec, which falls back to the error-only default.
  auto filter = DirectiveFilter::parse(spec ? spec : "", &warnings);
  const char* no_colour = std::getenv("NO_COLOR");
  // Colour is turned off only when NO_COLOR is set and non-empty.
  const bool colour = !(no_colour && *no_colour);
  auto subscriber = std::make_unique<FormatSubscriber>(std::move(filter), colour);
  // The hint is read before the subscriber is moved into set_global_default.
  const auto hint = subscriber->max_level_hint();
  auto installed = set_global_default(std::move(subscriber));
  if (!installed) return tl::unexpected(installed.error());
  // Only the call that installs its filter reports what it skipped: a refused call says nothing
  // but its refusal.
  for (const auto& warning : warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
  return hint;
}

}  // namespace corvane::logging
