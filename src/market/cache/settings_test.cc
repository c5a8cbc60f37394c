/*
 * Checks the cache settings and the naming built on them. `prepare_call` is checked for its call
 * text and for the cache file path under a directory, an empty directory and no directory.
 * `CacheOutcome`, `parse_data_marker` and `Settings::from_env` are checked by tables; `from_env`
 * is run one variable at a time with all six cleared and its warning events captured.
 * `log_line_prefix` is checked for how the correlation id and the time appear.
 */
#include "market/cache/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "logging/capture.h"
#include "market/cache/call_log.h"
#include "market/cache/prepared_call.h"
#include "market/cache/test_support.h"

namespace corvane::market::cache {
namespace {

using testing::ScopedEnv;

// One prepared call: the argument text, the expected call text and the expected file name under
// the cache directory.
struct NameCase {
  std::string args;
  std::string call;
  std::string file;
};

TEST(PrepareCall, CallTextAndFileName) {
  const NameCase cases[] = {
      {"abc", "token_info(abc)", "token_info-EF09E0F4895A251D"},
      {"", "token_info()", "token_info-30406EA523C53DEF"},
      {"blockchain = Ethereum, descriptor = WETH", "token_info(blockchain = Ethereum, descriptor = WETH)",
       "token_info-31BF97ED37F189F2"},
  };
  // The hexadecimal suffixes are compared exactly as listed, and each argument text, the empty one
  // included, gets its own.
  Settings settings;
  settings.cache_dir = "/c";
  for (const auto& c : cases) {
    const auto prepared = prepare_call(settings, "token_info", c.args);
    EXPECT_EQ(prepared.call, c.call);
    EXPECT_EQ(prepared.path, "/c/" + c.file);
  }
  // An empty directory gives the bare file name with no separator, while an absent directory gives
  // no path at all.
  settings.cache_dir = "";
  EXPECT_EQ(prepare_call(settings, "token_info", "abc").path, "token_info-EF09E0F4895A251D");
  settings.cache_dir.reset();
  EXPECT_EQ(prepare_call(settings, "token_info", "abc").path, std::nullopt);
}

TEST(PrepareCall, LineFeedGivesTheSameCallTextButAnotherFile) {
  Settings settings;
  settings.cache_dir = "d";
  // A line feed in the arguments shows as a blank in the call text, yet the two paths differ, so
  // the file name is not taken from the displayed call text alone.
  const auto a = prepare_call(settings, "q", "a\nb");
  const auto b = prepare_call(settings, "q", "a b");
  EXPECT_EQ(a.call, "q(a b)");
  EXPECT_EQ(a.call, b.call);
  EXPECT_NE(a.path, b.path);
}

TEST(CacheOutcome, Text) {
  EXPECT_EQ(to_string(CacheOutcome::none()), "None");
  EXPECT_EQ(to_string(CacheOutcome::write()), "Write");
  EXPECT_EQ(to_string(CacheOutcome::read()), "Read");
  // A mismatch shows its identifier as eight uppercase hex digits: 255 gives 000000FF.
  EXPECT_EQ(to_string(CacheOutcome::mismatch(255)), "Mismatch(000000FF)");
}

TEST(ParseDataMarker, Lines) {
  EXPECT_EQ(parse_data_marker("__DATA(JSON)__"), CacheFormat::JSON);
  EXPECT_EQ(parse_data_marker("__DATA(MessagePack)__"), CacheFormat::MessagePack);
  // Name matching is case-sensitive and the delimiters are exact, so a trailing carriage return
  // from a CRLF line is a delimiter error.
  const std::pair<std::string, std::string> errors[] = {
      {"__DATA(json)__", "Invalid DATA format: Matching variant not found"},
      {"__DATA()__", "Invalid DATA format: Matching variant not found"},
      {"DATA(JSON)__", "Invalid DATA delimiter"},
      {"__DATA(JSON)_", "Invalid DATA delimiter"},
      {"__DATA(JSON)__\r", "Invalid DATA delimiter"},
  };
  for (const auto& [line, message] : errors) EXPECT_EQ(parse_data_marker(line).error(), message) << line;
}

// One row per variable and kind of value: the field read and the warnings given.
struct EnvCase {
  const char* variable;
  std::optional<std::string> value;
  std::string field;  // the resulting field, printed
  // Left empty, together with `warning`, when the case expects no warning event.
  std::string warning_target;
  std::string warning;
};

// Optional fields print quoted or as none, so an empty string ('') stays distinct from an absent
// value.
std::string print(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "none"; }

// Any other name falls through to the correlation id.
std::string field_of(const Settings& s, std::string_view variable) {
  if (variable == "KESTRIX_LOG") return print(s.log);
  if (variable == "KESTRIX_LOG_OPTIONS") return s.log_options ? "precall" : "off";
  if (variable == "KESTRIX_CACHE_DIR") return print(s.cache_dir);
  if (variable == "KESTRIX_CACHE_FORMAT") return std::string(to_string(s.cache_format));
  if (variable == "KESTRIX_CACHE_ACTION") return std::string(to_string(s.cache_action));
  return print(s.correlation_id);
}

TEST(Settings, FromEnvOneVariableAtATime) {
  // A byte string that is not UTF-8, and the quoted escape that every warning about it must
  // contain.
  const std::string raw = "a\xFF";
  const std::string raw_text = "environment variable was not valid unicode: \"a\\xFF\"";
  const char* store = "cache_common::cache_store";
  const char* settings = "kestrix_cache::settings";
  // Empty values are handled differently per variable. The log file, format and action fall back
  // silently, log options give a warning, an empty directory is kept, and the correlation id is
  // trimmed.
  const EnvCase cases[] = {
      {"KESTRIX_LOG", std::nullopt, "none", "", ""},
      {"KESTRIX_LOG", "", "none", "", ""},
      {"KESTRIX_LOG", "calls.log", "'calls.log'", "", ""},
      {"KESTRIX_LOG", raw, "none", store, "KESTRIX log filename error: " + raw_text + "; fallback to no log"},
      {"KESTRIX_LOG_OPTIONS", std::nullopt, "off", "", ""},
      {"KESTRIX_LOG_OPTIONS", "", "off", settings,
       "KESTRIX log options error: invalid options ''; fallback to default log options"},
      {"KESTRIX_LOG_OPTIONS", "PRECALL", "off", settings,
       "KESTRIX log options error: invalid options 'PRECALL'; fallback to default log options"},
      {"KESTRIX_LOG_OPTIONS", "precall", "precall", "", ""},
      {"KESTRIX_LOG_OPTIONS", raw, "off", settings,
       "KESTRIX log options error: " + raw_text + "; fallback to default log options"},
      {"KESTRIX_CACHE_DIR", std::nullopt, "none", "", ""},
      {"KESTRIX_CACHE_DIR", "", "''", "", ""},
      {"KESTRIX_CACHE_DIR", " d ", "' d '", "", ""},
      {"KESTRIX_CACHE_DIR", raw, "none", settings,
       "KESTRIX cache directory error: " + raw_text + "; fallback to no cache usage"},
      {"KESTRIX_CACHE_FORMAT", std::nullopt, "MessagePack", "", ""},
      {"KESTRIX_CACHE_FORMAT", "", "MessagePack", "", ""},
      {"KESTRIX_CACHE_FORMAT", "JSON", "JSON", "", ""},
      {"KESTRIX_CACHE_FORMAT", "json", "MessagePack", settings,
       "Invalid KESTRIX cache format 'json': Matching variant not found; fallback to MessagePack"},
      {"KESTRIX_CACHE_FORMAT", raw, "MessagePack", settings,
       "KESTRIX cache format error: " + raw_text + "; fallback to MessagePack"},
      {"KESTRIX_CACHE_ACTION", std::nullopt, "Cache", "", ""},
      {"KESTRIX_CACHE_ACTION", "", "Cache", "", ""},
      {"KESTRIX_CACHE_ACTION", "TryRead", "TryRead", "", ""},
      {"KESTRIX_CACHE_ACTION", "tryread", "Cache", store,
       "Invalid KESTRIX cache action 'tryread': Matching variant not found; fallback to default Cache"},
      {"KESTRIX_CACHE_ACTION", raw, "Cache", store,
       "KESTRIX cache action error: " + raw_text + "; fallback to default Cache"},
      {"KESTRIX_CORRELATION_ID", std::nullopt, "none", "", ""},
      {"KESTRIX_CORRELATION_ID", "  ab  ", "'ab'", "", ""},
      {"KESTRIX_CORRELATION_ID", " \t\xE3\x80\x80", "''", "", ""},
      {"KESTRIX_CORRELATION_ID", raw, "none", settings,
       "KESTRIX correlation id error: " + raw_text + "; fallback to default process id"},
  };
  const char* all[] = {"KESTRIX_LOG", "KESTRIX_LOG_OPTIONS", "KESTRIX_CACHE_DIR", "KESTRIX_CACHE_FORMAT",
                       "KESTRIX_CACHE_ACTION", "KESTRIX_CORRELATION_ID"};
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<ScopedEnv>> env;
    // Each run clears all six variables and then sets the one under test, so the others stay at
    // their defaults and give no warnings.
    for (const char* name : all) env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    env.push_back(std::make_unique<ScopedEnv>(c.variable, c.value));
    logging::CaptureSink sink;
    const Settings s = Settings::from_env();
    EXPECT_EQ(field_of(s, c.variable), c.field) << c.variable << " " << print(c.value);
    const auto events = sink.events();
    std::vector<std::string> warnings;
    // Only warn-level events are compared, each as "target: message".
    for (const auto& e : events) {
      if (e.event.level == logging::Level::Warn) warnings.push_back(e.event.target + ": " + e.event.message);
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << c.variable << " " << print(c.value);
    } else {
      // Vector equality requires exactly one warning, with the expected target and text.
      EXPECT_EQ(warnings, std::vector<std::string>{c.warning_target + ": " + c.warning});
    }
  }
}

// With no id in the settings, the prefix follows KESTRIX_CORRELATION_ID at each call. The value is
// trimmed, a blank value gives empty brackets, and an unset variable gives the process id.
TEST(Settings, CorrelationIdOfLogLines) {
  Settings settings;
  // The epoch time point prints as 1970-01-01T00:00:00.000Z, and the format keeps milliseconds.
  const auto at = std::chrono::system_clock::time_point{};
  {
    ScopedEnv id("KESTRIX_CORRELATION_ID", "  ab  ");
    EXPECT_EQ(log_line_prefix(settings, at), "[ab] 1970-01-01T00:00:00.000Z: ");
  }
  {
    ScopedEnv id("KESTRIX_CORRELATION_ID", "   ");
    EXPECT_EQ(log_line_prefix(settings, at), "[] 1970-01-01T00:00:00.000Z: ");
  }
  ScopedEnv id("KESTRIX_CORRELATION_ID", std::nullopt);
  EXPECT_EQ(log_line_prefix(settings, at), "[" + std::to_string(::getpid()) + "] 1970-01-01T00:00:00.000Z: ");
  settings.correlation_id = "s";
  // 1136 ms after the epoch prints as 00:00:01.136Z, and the id set in the settings prints as [s].
  EXPECT_EQ(log_line_prefix(settings, at + std::chrono::milliseconds(1136)), "[s] 1970-01-01T00:00:01.136Z: ");
}

}  // namespace
}  // namespace corvane::market::cache
