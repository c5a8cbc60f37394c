#pragma once

// The call log: one line per cached call when it ends ("CALL"), and with the precall option one
// before its real call ("WILL CALL"), appended to the file named by KESTRIX_LOG. Each line is one
// open, one write and one close, so lines of concurrent threads and processes stay whole.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "market/cache/prepared_call.h"
#include "market/cache/settings.h"

namespace corvane::market::cache {

// When a call started: the wall-clock time shown on its lines, and the monotonic instant its
// elapsed time is measured from (a wall clock set back would give negative durations).
struct CallStart {
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point mono;
  static CallStart now() { return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()}; }
};

// "[<correlation>] <start>: WILL CALL <call>\n"
void log_will_call(const Settings& settings, const CallStart& start, std::string_view call);
// "[<correlation>] <start>: CALL <call> -> Success in N_ms [<outcome> <path>]\n"; the bracket only
// with a path; a failure shows "Failure(<error>)".
void log_call_result(const Settings& settings, const CallStart& start, const CacheOutcome& outcome,
                     std::string_view call, const std::optional<std::string>& path,
                     const std::optional<std::string>& error_text);
// The precall hook: a WILL CALL line when the precall option is on.
void log_precall(const Settings& settings, const CallStart& start, std::string_view call);

// Appends the whole text; the error is the system's text.
tl::expected<void, std::string> append_log_line(const std::string& path, std::string_view text);

// The line prefix "[<correlation>] <start>: ": KESTRIX_CORRELATION_ID as of now, else the
// settings' identifier, else the process id.
std::string log_line_prefix(const Settings& settings, std::chrono::system_clock::time_point start);
// RFC 3339 UTC with three fractional digits and "Z".
std::string utc_millis_text(std::chrono::system_clock::time_point time);

}  // namespace corvane::market::cache
