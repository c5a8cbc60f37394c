/*
 * Exercises the logging layer from outside: directive filters, the inline enabled check before any
 * subscriber is installed, event capture with open spans, deferred argument building, and the
 * formatted line. No test installs a global default, which set_global_default allows only once per
 * process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "logging/filter.h"
#include "logging/format_subscriber.h"

namespace corvane::logging {
namespace {

using ::testing::ElementsAre;

// A bare level sets the default and target=level overrides it for that target and its sub-targets.
// A bare target enables that target alone at every level. An empty or wholly invalid spec means
// errors only, and "simulator::wallet=off" drops even errors there.
TEST(DirectiveFilter, DecidesByMostSpecificTarget) {
  struct Case {
    const char* spec;
    Level level;
    const char* target;
    bool enabled;
  };
  const Case cases[] = {
      {"", Level::Error, "any", true},
      {"", Level::Warn, "any", false},
      {"nonsense=verbose", Level::Warn, "any", false},  // no valid directive: errors only
      {"trace", Level::Trace, "corvane::corvane", true},
      {"info,simulator=debug", Level::Debug, "simulator::wallet", true},
      {"info,simulator=debug", Level::Debug, "corvane::corvane", false},
      {"info,simulator=debug", Level::Info, "corvane::corvane", true},
      {"debug,simulator::wallet=off", Level::Error, "simulator::wallet", false},
      {"simulator", Level::Trace, "simulator::engine", true},
      {"simulator", Level::Error, "other", false},
      {" warn , bad=level=x", Level::Warn, "x", true},
  };
  for (const auto& c : cases) {
    const auto filter = DirectiveFilter::parse(c.spec);
    EXPECT_EQ(filter.enabled(c.level, c.target), c.enabled) << c.spec << " / " << c.target;
  }
}

// Each invalid directive is skipped with one warning, in spec order. max_level is the most verbose
// valid directive, here debug from a=debug.
TEST(DirectiveFilter, ReportsInvalidDirectivesAndMaxLevel) {
  std::vector<std::string> warnings;
  const auto filter = DirectiveFilter::parse("a=debug,=info,b=loud,warn", &warnings);
  EXPECT_THAT(warnings, ElementsAre("ignoring invalid log filter directive '=info'",
                                    "ignoring invalid log filter directive 'b=loud'"));
  EXPECT_EQ(filter.max_level(), LevelFilter::Debug);
  EXPECT_EQ(DirectiveFilter::parse("").max_level(), LevelFilter::Error);
  EXPECT_EQ(DirectiveFilter::parse("off").max_level(), LevelFilter::Off);
}

// Error (4) is below the initial Off (5) and no scoped subscriber is alive, so the inline check
// alone returns false.
TEST(Subscriber, NothingPassesBeforeInstallation) {
  EXPECT_FALSE(enabled(Level::Error, "corvane::corvane"));
}

// The first event was emitted inside the span's scope, so it carries "run". The second came after
// the span closed and carries none. Field values are kept as text: 42 becomes "42".
TEST(CaptureSink, CollectsEventsWithTheirSpans) {
  CaptureSink sink;
  {
    Span outer(Level::Trace, "corvane::simulator", "run");
    CORVANE_INFO("simulator::engine", "step", {field("block", 42)});
  }
  CORVANE_TRACE("corvane::corvane", "Init corvane module");
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event.message, "step");
  EXPECT_EQ(events[0].event.fields[0].value, "42");
  EXPECT_THAT(events[0].spans, ElementsAre("run"));
  EXPECT_TRUE(events[1].spans.empty());
  EXPECT_THAT(sink.messages("corvane::corvane"), ElementsAre("Init corvane module"));
}

// The macro checks enabled before it evaluates its arguments, so the filtered Debug call never
// runs message().
TEST(CaptureSink, LevelBoundsWhatIsBuilt) {
  CaptureSink sink(LevelFilter::Warn);
  int built = 0;
  auto message = [&] { ++built; return std::string("m"); };
  CORVANE_DEBUG("t", message());
  CORVANE_WARN("t", message());
  EXPECT_EQ(built, 1);  // a filtered-out event never formats its message
  EXPECT_EQ(sink.events().size(), 1u);
}

// Spans appear outermost first, joined by colons, with braces only when they have fields. Only the
// coloured subscriber writes ANSI escapes.
TEST(FormatSubscriber, LineCarriesLevelSpansTargetMessageAndFields) {
  FormatSubscriber plain(DirectiveFilter::parse("trace"), false, stdout);
  std::vector<SpanRecord> spans{{Level::Trace, "corvane::simulator", "run", {{"id", "7"}}},
                                {Level::Trace, "corvane::simulator", "step", {}}};
  Event event{Level::Info, "corvane::corvane", "Log enabled", {{"a", "1"}, {"b", "x"}}};
  const auto line = plain.format_line(event, spans);
  EXPECT_THAT(line, ::testing::MatchesRegex(
                        R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z  INFO run\{id=7\}:step: corvane::corvane: Log enabled a=1 b=x$)"));

  FormatSubscriber coloured(DirectiveFilter::parse("trace"), true, stdout);
  EXPECT_NE(coloured.format_line(event, {}).find("\x1b[32m"), std::string::npos);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace corvane::logging
