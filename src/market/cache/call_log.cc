/*
 * Formats and appends the lines of the call log. Each line starts with a correlation prefix and
 * the call's wall-clock start time. log_call_result adds success or failure, the elapsed time
 * taken from the monotonic start and, when there is a cache path, the outcome and path in
 * brackets. A failed append is reported through logging under kestrix_cache and never reaches the
 * cached call's caller.
 */
#include "market/cache/call_log.h"

#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "logging/subscriber.h"
#include "market/cache/file_io.h"
#include "market/cache/text_forms.h"

namespace corvane::market::cache {
namespace {

// Each line that cannot be written gives one error message, and the cached call goes on
// regardless.
void write_line(const Settings& settings, std::string_view call, const std::string& line) {
  if (auto written = append_log_line(*settings.log, line); !written) {
    logging::emit(logging::Level::Error, "kestrix_cache",
                  fmt::format("Error logging call for {} in '{}': {}", call, lossy_text(*settings.log),
                              written.error()));
  }
}

}  // namespace

std::string utc_millis_text(std::chrono::system_clock::time_point time) {
  // Splits the time into whole seconds and the millisecond rest, e.g. 12.3456 s past the minute
  // gives seconds 12 and ".345Z".
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time - seconds).count();
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", seconds, millis);
}

std::string log_line_prefix(const Settings& settings, std::chrono::system_clock::time_point start) {
  // The environment is read again for every line, so a change to KESTRIX_CORRELATION_ID shows on
  // the next line; the process id is the last fallback.
  std::optional<std::string> id = read_correlation_id(EnvValue::lookup("KESTRIX_CORRELATION_ID"));
  if (!id) id = settings.correlation_id;
  if (!id) id = std::to_string(::getpid());
  // one_line keeps a correlation text with line breaks from splitting the line.
  return "[" + one_line(*id) + "] " + utc_millis_text(start) + ": ";
}

tl::expected<void, std::string> append_log_line(const std::string& path, std::string_view text) {
  if (auto appended = append_to_file(path, text); !appended) {
    return tl::make_unexpected(os_error_text(appended.error()));
  }
  return {};
}

void log_will_call(const Settings& settings, const CallStart& start, std::string_view call) {
  if (!settings.log) return;
  write_line(settings, call, log_line_prefix(settings, start.wall) + "WILL CALL " + one_line(call) + "\n");
}

void log_precall(const Settings& settings, const CallStart& start, std::string_view call) {
  if (settings.log_options) log_will_call(settings, start, call);
}

void log_call_result(const Settings& settings, const CallStart& start, const CacheOutcome& outcome,
                     std::string_view call, const std::optional<std::string>& path,
                     const std::optional<std::string>& error_text) {
  // Without a log path nothing is written and no file is created.
  if (!settings.log) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start.mono).count();
  std::string line = log_line_prefix(settings, start.wall);
  line += "CALL " + one_line(call) + " -> ";
  line += error_text ? "Failure(" + one_line(*error_text) + ")" : std::string("Success");
  line += fmt::format(" in {}_ms", elapsed);
  // Calls without a cache path have no bracket at all.
  if (path) line += " [" + to_string(outcome) + " " + one_line(lossy_text(*path)) + "]";
  line += "\n";
  write_line(settings, call, line);
}

}  // namespace corvane::market::cache
