/*
 * Tests parsing and the check-and-promote walk against sealed parameters built from the test
 * environment's sample registry and start date. They cover exact error texts, the calls that pass
 * the check, the fields collection lists and their windows, which inputs feed the signature, user
 * functions in the walk, and what `initialize_condition` records about how each field is read.
 */
#include "micro_language/check.h"

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "micro_language/test_env.h"

namespace corvane::micro_language {
namespace {

using testing::sample_registry;
using testing::start_date;

// Every test that uses this helper gets the same sealed parameters, so conditions parsed in one
// call are checked against an identical signature.
SealedParameters sealed() { return SealedParameters(Parameters::make(sample_registry(), start_date())); }

// Renders each collected field as its registry text, adding a space and the debug form of the
// window's start when there is a window, e.g. "alice.all.total_fees DelayedCurrentTime(Days(7))".
std::vector<std::string> field_texts(const std::vector<CollectedField>& fields, const SealedParameters& s) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    out.push_back(format_field(s.internal(), f.field) + (f.window ? " " + debug(f.window->begin) : ""));
  }
  return out;
}

// Positions in the messages are byte offsets into the whole condition; `@foo` reports 11, the
// position after the `@`, and the bare label `b` comes back quoted.
TEST(CheckTest, ErrorTexts) {
  const auto s = sealed();
  const std::pair<const char*, const char*> cases[] = {
      {"max(current_time) > 0", "Undefined function max (with 1 arguments)"},
      {"max(1, 2, 3) > 0", "Undefined function max (with 3 arguments)"},
      {"ewma(1) > 0", "Undefined function ewma (with 1 arguments)"},
      {"median of alice.all.total_fees between t and t > 0", "Undefined metric function 'median'"},
      {"x = 1 AND bob.all.total_fees > 0", "Error parsing field: Unknown field x in 'x' starting at position 0"},
      {"1 = 1 AND bob.all.total_fees > 0", "Unknown actor bob in 'bob.all.total_fees' starting at position 10"},
      {"1 = 1 AND @foo.bar:{a=b, \"c\"} > 0",
       "Unknown protocol foo in 'foo.bar:{a=\"b\", \"c\"}' starting at position 11"},
  };
  for (const auto& [text, message] : cases) {
    auto r = parse(text, s);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), message) << text;
  }
  // Only the kind is compared here, since a parse error's message carries its line, column and
  // expected set.
  EXPECT_EQ(parse("a = b = c", s).error().kind(), Error::Kind::Parse);
}

// `max` with two arguments, two-argument `log` and `ewma` as an aggregation are accepted, although
// the one-argument `max` and the plain call `ewma(1)` are rejected above.
TEST(CheckTest, AcceptedCalls) {
  const auto s = sealed();
  for (const char* text : {"max(current_time, 1) > 0", "log(8, 2) = 3", "ewma of alice.all.total_fees between t and t > 0",
                           "pow(2, 3) ^ 2 > ln(1)"}) {
    EXPECT_TRUE(parse(text, s)) << text;
  }
}

// Literals, the global fields and repeated reads yield no extra entries, and fields keep the order
// of their first use.
TEST(CheckTest, CollectedFields) {
  const auto s = sealed();
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"1 + 2 * 3 > 4 / 5 OR true", {}},
      {"current_time > 0.5 AND last_update < 1", {}},
      {"alice.all.total_fees > 0 AND mean of alice.all.total_fees between t=t-days(7) and t > 1",
       {"alice.all.total_fees DelayedCurrentTime(Days(7))"}},
      {"common.market_spot:{pair=\"USDC/WETH\"} > 0 OR alice.all.pnl > 1",
       {"common.market_spot:{pair=\"USDC/WETH\"}", "alice.all.pnl"}},
      {"sum of alice.all.pnl between t=t-days(1) and t > 0 AND sum of alice.all.pnl between t=t-1/365 and t > 0",
       {"alice.all.pnl DelayedCurrentTime(Days(1))"}},
  };
  for (const auto& [text, expected] : cases) {
    // Each case gets a fresh capture sink, so the empty-log check applies to that case alone.
    logging::CaptureSink sink;
    auto c = parse(text, s);
    ASSERT_TRUE(c) << text << ": " << c.error().message();
    auto fields = collect_simulator_fields(*c, s);
    ASSERT_TRUE(fields) << text;
    EXPECT_EQ(field_texts(*fields, s), expected) << text;
    // In the last case `alice.all.pnl` appears under two windows yet nothing is logged, so the
    // test expects those two windows to compare equal.
    EXPECT_TRUE(sink.messages().empty()) << text;
  }
}

TEST(CheckTest, TwoWindowsOfOneFieldKeepOneAndSayItOnce) {
  const auto s = sealed();
  logging::CaptureSink sink;
  auto c = parse("sum of alice.all.pnl between t=t-days(1) and t > 0 AND max of alice.all.pnl between t=0 and t > 0", s);
  ASSERT_TRUE(c);
  auto fields = collect_simulator_fields(*c, s);
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 1u);
  EXPECT_TRUE(fields->front().window.has_value());
  // The message is read under the visitor's log target name. Exactly one message shows the warning
  // is given once, even though only the first window is kept.
  EXPECT_EQ(sink.messages("micro_language_core::simulator::visitor::collect_simulator_fields"),
            std::vector<std::string>{"Naive implementation of CollectSimulatorFields::into_vec may need update"});
}

// `a` and `b` differ only in their registry and must still share a signature, because the registry
// is not hashed.
TEST(CheckTest, SignatureCoversStartAndFunctionsNotTheRegistry) {
  const SealedParameters a(Parameters::make(sample_registry(), start_date()));
  const SealedParameters b(Parameters::make(fields::SimulatorRegistry::make_default(), start_date()));
  EXPECT_EQ(a.signature(), b.signature());
  // This date-time differs from the start only in its second member, and that change alone must
  // change the signature.
  const SealedParameters later(Parameters::make(sample_registry(), clock::DateTime{start_date().unix_seconds, 1}));
  EXPECT_NE(a.signature(), later.signature());
  EXPECT_EQ(a.signature_debug().size(), 16u);

  auto with_functions = [](std::vector<std::string> names) {
    Parameters p = Parameters::make(fields::SimulatorRegistry::make_default(), start_date());
    for (const auto& n : names) {
      CustomFunction f{n, {"x"}, {}};
      f.statements.push_back(make_statement(Statement::Return{make_expr(Expression::Literal{Number::from_u64(1)})}));
      p.custom_functions.emplace(n, std::move(f));
    }
    return SealedParameters(std::move(p));
  };
  // Insertion order must not matter, because the functions are hashed in the byte order of their
  // names.
  EXPECT_EQ(with_functions({"f", "g", "h"}).signature(), with_functions({"h", "f", "g"}).signature());
  EXPECT_NE(with_functions({"f"}).signature(), a.signature());

  auto c = parse("1 = 1", a);
  ASSERT_TRUE(c);
  const auto other = with_functions({"f"});
  // A condition carries the signature it was parsed under. Collecting against parameters with
  // another signature fails, while `b`, which shares `a`'s signature, passes.
  EXPECT_EQ(collect_simulator_fields(*c, other).error().message(),
            "Invalid parameter signature; parameters could be corrupted");
  EXPECT_TRUE(collect_simulator_fields(*c, b));
}

// The body of `twice` multiplies its local `x` by `alice.all.pnl`, so collection has to walk into
// user function bodies to list that field.
TEST(CheckTest, CustomFunctionsPassTheCallCheckAndAreWalked) {
  Parameters p = Parameters::make(sample_registry(), start_date());
  CustomFunction f{"twice", {"x"}, {}};
  ConditionNode body{ConditionNode::Literal{true}};
  f.statements.push_back(make_statement(Statement::Return{make_expr(Expression::Mul{
      make_expr(Expression::Identifier{LocalName{"x"}}),
      make_expr(Expression::Identifier{*sample_registry().parse_metric_name("alice.all.pnl")})})}));
  p.custom_functions.emplace("twice", std::move(f));
  const SealedParameters s(std::move(p));
  auto c = parse("twice(1) > 0", s);
  ASSERT_TRUE(c);
  EXPECT_EQ(field_texts(*collect_simulator_fields(*c, s), s), std::vector<std::string>{"alice.all.pnl"});
  // User functions are matched on their argument count as well as their name.
  EXPECT_EQ(parse("twice(1, 2) > 0", s).error().message(), "Undefined function twice (with 2 arguments)");

  // An aggregation whose target is the raw identifier `x`, passed in as a local, must be rejected
  // rather than resolved against the registry.
  ConditionNode local_target{ConditionNode::Gt{
      make_expr(Expression::Aggregation{"sum", TargetIdentifier{RawIdentifier{"x", {}, 0}}, Window{CurrentTime{}, CurrentTime{}}}),
      make_expr(Expression::Literal{Number::from_u64(0)})}};
  EXPECT_EQ(check_and_promote(local_target, s.internal(), {"x"}).error().message(),
            "Local identifier not supported; Vec is required for aggregation");
}

TEST(CheckTest, InitializedConditionKeepsHowEachFieldIsRead) {
  auto init = initialize_condition("alice.all.pnl > 0 AND sum of alice.all.total_fees between t=0 and t > 1",
                                   sample_registry(), start_date());
  ASSERT_TRUE(init);
  ASSERT_EQ(init->fields.size(), 2u);
  EXPECT_EQ(format_field(init->sealed.internal(), init->fields[0].field), "alice.all.pnl");
  // A plain read is recorded as Instant and an aggregated one as Timeseries.
  EXPECT_EQ(init->fields[0].use, FieldUse::Instant);
  EXPECT_EQ(init->fields[1].use, FieldUse::Timeseries);
  EXPECT_EQ(init->condition.parameter_signature, init->sealed.signature());
  // Parse and check errors pass through `initialize_condition` unchanged.
  EXPECT_EQ(initialize_condition("max(1) > 0", sample_registry(), start_date()).error().message(),
            "Undefined function max (with 1 arguments)");
}

}  // namespace
}  // namespace corvane::micro_language
