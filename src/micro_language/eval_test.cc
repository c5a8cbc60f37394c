/*
 * Tests evaluation through an EvalTest fixture that seals sample parameters at a fixed start date
 * and drives a TestEnvironment. Each test sets the environment's block, elapsed time, observations
 * and block date-times by hand. Most cases parse condition text and run evaluate. Others build
 * trees directly, or call time_argument_to_datetime and call_custom_function on their own. A final
 * test runs conditions against ClockEnvironment over a simulation clock with a block every 12
 * seconds.
 */
#include "micro_language/eval.h"

#include <gtest/gtest.h>

#include "micro_language/test_env.h"

namespace corvane::micro_language {
namespace {

using decimal::Decimal;
using testing::num;
using testing::sample_registry;
using testing::start_date;
using testing::TestEnvironment;

class EvalTest : public ::testing::Test {
 protected:
  // Every test shares one sealed parameter set; tests that need custom functions build their own.
  EvalTest() : sealed_(Parameters::make(sample_registry(), start_date())) {}

  // Dereferences the parse result without checking it, so the name must exist in the sample
  // registry.
  fields::SimulationField field(const char* text) { return *sealed_.internal().registry.parse_metric_name(text); }

  // A parse failure is recorded as a test failure and returns false, so the result then looks like
  // a false condition rather than an error.
  Result<bool> run(const char* text) {
    auto c = parse(text, sealed_);
    EXPECT_TRUE(c) << text << ": " << (c ? "" : c.error().message());
    if (!c) return false;
    return evaluate(*c, sealed_, env_);
  }
  // Evaluates an expression directly with an empty Locals map, skipping the signature check.
  Result<Number> value(ExpressionPtr e) {
    Locals locals;
    return eval(*e, sealed_.internal(), env_, locals);
  }
  // Wraps a hand-built tree with the fixture's own signature, so the signature check passes.
  Result<bool> run_tree(ConditionNode tree) {
    return evaluate(Condition{std::move(tree), sealed_.signature()}, sealed_, env_);
  }

  SealedParameters sealed_;
  TestEnvironment env_;
};

ExpressionPtr lit(const char* text) { return make_expr(Expression::Literal{num(text)}); }

// 1/0 is NaN, so every comparison except Ne is false, and NOT turns the false Eq into true.
TEST_F(EvalTest, DivisionByZeroIsNaNAndOnlyNeHolds) {
  EXPECT_TRUE(value(make_expr(Expression::Div{lit("1"), lit("0")}))->is_nan());
  for (const char* text : {"1/0 = 1/0", "1/0 = 1", "1/0 < 1", "1/0 <= 1", "1/0 > 1", "1/0 >= 1", "1 < 1/0"}) {
    auto r = run(text);
    ASSERT_TRUE(r) << text;
    EXPECT_FALSE(*r) << text;
  }
  EXPECT_TRUE(*run("NOT 1/0 = 1"));
  EXPECT_TRUE(*run_tree(ConditionNode{ConditionNode::Ne{make_expr(Expression::Div{lit("1"), lit("0")}), lit("1")}}));
  // Ne compares by value, not by scale: 1.0 and 1.00 are equal.
  EXPECT_FALSE(*run_tree(ConditionNode{ConditionNode::Ne{lit("1.0"), lit("1.00")}}));
  EXPECT_TRUE(*run_tree(ConditionNode{ConditionNode::Ne{lit("1.0"), lit("2")}}));
}

TEST_F(EvalTest, ArithmeticAndCalls) {
  // ^ is right-associative, so 2^(3^2) = 2^9 = 512. - is left-associative, so (2-3)-4 = -5. **
  // binds tighter than *, so 8×4 = 32. Log to base 1, the sum past the Decimal range and sqrt(-1)
  // each give NaN, so even self-equality and a two-sided test come out false.
  const std::pair<const char*, bool> cases[] = {
      {"1.0 = 1.00", true},
      {"2 ^ 3 ^ 2 = 512", true},
      {"2 - 3 - 4 = -5", true},
      {"2 ** 3 * 4 = 32", true},
      {"log(8, 2) > 2.999999999 AND log(8, 2) < 3.000000001", true},
      {"log(8, 1) = log(8, 1)", false},
      {"min(2, 1) = 1 AND max(2, 1) = 2", true},
      {"7.9228162514264337593543950335e28 + 1 = 0", false},
      {"7.9228162514264337593543950335e28 + 1 = 7.9228162514264337593543950335e28 + 1", false},
      {"sqrt(-1) < 0 OR sqrt(-1) >= 0", false},
  };
  for (const auto& [text, expected] : cases) {
    auto r = run(text);
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    EXPECT_EQ(*r, expected) << text;
  }
}

// 182.5 / 365 = 0.5 years, and current_time and last_update both read that value.
TEST_F(EvalTest, CurrentTimeIsElapsedYears) {
  env_.elapsed_time = clock::Duration::from_seconds(182 * 86400 + 43200);  // 182.5 days
  EXPECT_EQ(elapsed_years(env_)->to_string(), "0.5");
  EXPECT_TRUE(*run("current_time = 0.5 AND last_update = 0.5"));
}

// At block 5 the last observation must be from block 4, so observing block 5 makes the lookup
// fail. Block 0 is the exception: it reads its own block.
TEST_F(EvalTest, LatestValueMustBeFromThePreviousBlock) {
  const auto fees = field("alice.all.total_fees");
  env_.observe(fees, 4, num("7"));
  env_.block = 5;
  EXPECT_TRUE(*run("alice.all.total_fees = 7"));
  env_.observe(fees, 5, num("8"));
  EXPECT_EQ(run("alice.all.total_fees = 8").error().message(),
            "No metric alice.all.total_fees available in block 4, last available in block 5");
  env_.block = 0;
  env_.metrics.clear();
  env_.observe(fees, 0, num("1"));
  EXPECT_TRUE(*run("alice.all.total_fees = 1"));
  EXPECT_EQ(run("alice.all.pnl = 1").error().message(), "Metric name alice.all.pnl does not exist in simulation");
}

TEST_F(EvalTest, LogicShortCircuitsArithmeticDoesNot) {
  EXPECT_FALSE(*run("false AND alice.all.pnl > 0"));
  EXPECT_TRUE(*run("true OR alice.all.pnl > 0"));
  EXPECT_EQ(run("true AND alice.all.pnl > 0").error().kind(), Error::Kind::MetricMissing);
  // The left side 1/0 is already NaN, yet the right side is still evaluated, and its missing
  // metric wins.
  EXPECT_EQ(run("1/0 + alice.all.pnl > 0").error().kind(), Error::Kind::MetricMissing);
}

// The begin bound is 20/365 − 7/365 years, truncated to just under 13 days. Days 13 through 20 sum
// to (13+20)×8/2 = 132, and their minimum is 13.
TEST_F(EvalTest, WorkedExampleMeanOverSevenDays) {
  const auto f = field("alice.all.total_fees");
  // One observation per day: block b at day b, value b.
  for (std::uint64_t b = 0; b <= 20; ++b) env_.observe(f, b, Number::from_u64(b));
  env_.block = 21;
  env_.elapsed_time = clock::Duration::from_seconds(20 * 86400);
  // Days 13 to 20 (the bound at day 13 falls a millisecond early, so day 13 is inside): mean 16.5.
  auto c = parse("mean of alice.all.total_fees between t=t-days(7) and t > 1.5", sealed_);
  ASSERT_TRUE(c);
  const auto& gt = std::get<ConditionNode::Gt>(c->tree.node);
  const auto& agg = std::get<Expression::Aggregation>(gt.left->node);
  EXPECT_EQ(agg.function, "mean");
  EXPECT_EQ(debug(agg.window.begin), "DelayedCurrentTime(Days(7))");
  EXPECT_EQ(debug(agg.window.end), "CurrentTime");
  EXPECT_TRUE(*evaluate(*c, sealed_, env_));
  EXPECT_TRUE(*run("mean of alice.all.total_fees between t=t-days(7) and t = 16.5"));
  EXPECT_TRUE(*run("sum of alice.all.total_fees between t=t-days(7) and t = 132"));
  EXPECT_TRUE(*run("min of alice.all.total_fees between t=t-days(7) and t = 13"));
  // An empty window: NaN, so the comparison is false.
  EXPECT_FALSE(*run("mean of alice.all.total_fees between t and t=t-days(7) > 1.5"));
  // Years 1 to 2 lie past all 21 days of data, so this window is empty too.
  EXPECT_FALSE(*run("mean of alice.all.total_fees between t=1 and t=2 > 1.5"));
  // An empty window sums to 0, unlike mean.
  EXPECT_TRUE(*run("sum of alice.all.total_fees between t and t=t-days(7) = 0"));
}

// There are 100,000 daily observations. A two-day window ending at day 99,999 holds days 99,997 to
// 99,999, which sum to 3. The lookup counter staying under 100 shows the window is found without
// visiting every observation.
TEST_F(EvalTest, AggregationLooksUpOnlyTheWindow) {
  const auto f = field("alice.all.total_fees");
  for (std::uint64_t b = 0; b < 100000; ++b) env_.observe(f, b, Number::from_u64(1));
  env_.elapsed_time = clock::Duration::from_seconds(99999LL * 86400);
  env_.lookups = 0;
  EXPECT_TRUE(*run("sum of alice.all.total_fees between t=t-days(2) and t = 3"));
  EXPECT_LT(env_.lookups, 100u);
}

// Block 1 has no date-time, so its NaN is left out and the sum is 1+5+2 = 8. Once block 1 has a
// date-time, the NaN makes the sum NaN and the comparison false, while max still gives 5.
TEST_F(EvalTest, BlocksWithoutDateTimeAreLeftOutNaNValuesStay) {
  const auto f = field("alice.all.total_fees");
  env_.observe(f, 0, num("1"));
  env_.observe(f, 1, Decimal::nan());
  env_.observe(f, 2, num("5"));
  env_.observe(f, 3, num("2"));
  env_.without_datetime = {1};
  env_.elapsed_time = clock::Duration::from_seconds(3 * 86400);
  EXPECT_TRUE(*run("sum of alice.all.total_fees between t=0 and t = 8"));
  env_.without_datetime.clear();
  EXPECT_FALSE(*run("sum of alice.all.total_fees between t=0 and t = 8"));
  EXPECT_TRUE(*run("max of alice.all.total_fees between t=0 and t = 5"));
}

// Parsing accepts ewma; the not-implemented error appears only at evaluation.
TEST_F(EvalTest, EwmaFailsOnlyWhenEvaluated) {
  const auto f = field("alice.all.total_fees");
  env_.observe(f, 0, num("1"));
  env_.observe(f, 1, num("2"));
  env_.elapsed_time = clock::Duration::from_seconds(86400);
  auto c = parse("ewma of alice.all.total_fees between t=0 and t > 0", sealed_);
  ASSERT_TRUE(c);
  EXPECT_EQ(evaluate(*c, sealed_, env_).error().message(), "function ewma not yet implemented");
}

TEST_F(EvalTest, DailyStatisticsResampleFirst) {
  const auto f = field("alice.all.total_fees");
  env_.block_seconds = 43200;  // two blocks a day
  const char* values[] = {"100", "105", "110", "100", "99"};
  for (std::uint64_t b = 0; b < 5; ++b) env_.observe(f, b, num(values[b]));
  env_.elapsed_time = clock::Duration::from_seconds(2 * 86400);
  // Daily points 100, 110, 99: drawdown -0.1; returns 0.1, -0.1: volatility 0.1414213562 * sqrt(365).
  EXPECT_TRUE(*run("max_drawdown of alice.all.total_fees between t=0 and t > -0.1000001"));
  EXPECT_TRUE(*run("max_drawdown of alice.all.total_fees between t=0 and t < -0.0999999"));
  EXPECT_TRUE(*run("volatility of alice.all.total_fees between t=0 and t > 2.70185"));
  EXPECT_TRUE(*run("volatility of alice.all.total_fees between t=0 and t < 2.70186"));
}

// 3 days − 1 day truncates to one millisecond short of 172,800,000. 2 days − 30 days is −28 days,
// truncated toward zero to −2,419,199,999. NaN years give the start, 0.5 years gives
// 15,768,000,000 ms, and a huge year count fails.
TEST_F(EvalTest, WindowBoundsAreTruncatedToMilliseconds) {
  env_.elapsed_time = clock::Duration::from_seconds(3 * 86400);
  auto one = time_argument_to_datetime(DelayedCurrentTime{{TimeUnit::Days, 1}}, env_);
  EXPECT_EQ(one->since(start_date()).whole_milliseconds(), 172'799'999);
  env_.elapsed_time = clock::Duration::from_seconds(2 * 86400);
  auto thirty = time_argument_to_datetime(DelayedCurrentTime{{TimeUnit::Days, 30}}, env_);
  EXPECT_EQ(thirty->since(start_date()).whole_milliseconds(), -2'419'199'999);
  EXPECT_EQ(*time_argument_to_datetime(ExactTime{Decimal::nan()}, env_), start_date());
  EXPECT_EQ(time_argument_to_datetime(ExactTime{num("0.5")}, env_)->since(start_date()).whole_milliseconds(),
            15'768'000'000);
  auto far = time_argument_to_datetime(ExactTime{num("100000000000000000000")}, env_);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().kind(), Error::Kind::Environment);
  // A week count at the int64 maximum converts to a year count far beyond the date range, so it
  // fails.
  EXPECT_FALSE(time_argument_to_datetime(DelayedCurrentTime{{TimeUnit::Weeks, 9223372036854775807}}, env_));
  // Exactly two days after the start lies in the window that begins a millisecond early.
  const auto f = field("alice.all.total_fees");
  env_.observe(f, 2, num("4"));
  env_.elapsed_time = clock::Duration::from_seconds(3 * 86400);
  EXPECT_TRUE(*run("sum of alice.all.total_fees between t=t-days(1) and t = 4"));
}

// Flipping the lowest bit makes the signature differ, so evaluate fails before the tree is read.
TEST_F(EvalTest, SignatureIsCheckedFirst) {
  auto c = parse("1 = 1", sealed_);
  ASSERT_TRUE(c);
  c->parameter_signature ^= 1;
  EXPECT_EQ(evaluate(*c, sealed_, env_).error().message(), "Invalid parameter signature; parameters could be corrupted");
}

// abs maps −3 and 2 to 3 and 2, which sum to 5. max has no one-argument form, so as a target it is
// undefined.
TEST_F(EvalTest, Call1TargetMapsEveryPoint) {
  const auto f = field("alice.all.total_fees");
  env_.observe(f, 0, num("-3"));
  env_.observe(f, 1, num("2"));
  env_.elapsed_time = clock::Duration::from_seconds(86400);
  auto tree = [&](const char* g) {
    return ConditionNode{ConditionNode::Eq{
        make_expr(Expression::Aggregation{"sum", TargetCall1{g, f}, Window{ExactTime{num("0")}, CurrentTime{}}}),
        lit("5")}};
  };
  EXPECT_TRUE(*run_tree(tree("abs")));
  EXPECT_EQ(run_tree(tree("max")).error().message(), "Undefined scalar function 'max' (with 1 arguments)");
}

TEST_F(EvalTest, CustomFunctions) {
  Parameters p = Parameters::make(sample_registry(), start_date());
  // clamp(x) { if x > 10 { return 10 } y = x * 2; return y }
  CustomFunction clamp{"clamp", {"x"}, {}};
  Statement::IfElse branch{make_cond(ConditionNode::Gt{make_expr(Expression::Identifier{LocalName{"x"}}), lit("10")}),
                           {},
                           {}};
  branch.then_statements.push_back(make_statement(Statement::Return{lit("10")}));
  clamp.statements.push_back(make_statement(std::move(branch)));
  clamp.statements.push_back(make_statement(Statement::Assign{
      "y", make_expr(Expression::Mul{make_expr(Expression::Identifier{LocalName{"x"}}), lit("2")})}));
  clamp.statements.push_back(make_statement(Statement::Return{make_expr(Expression::Identifier{LocalName{"y"}})}));
  p.custom_functions.emplace("clamp", std::move(clamp));
  CustomFunction none{"none", {}, {}};
  none.statements.push_back(make_statement(Statement::Assign{"y", lit("1")}));
  p.custom_functions.emplace("none", std::move(none));
  CustomFunction undefined{"undefined", {}, {}};
  undefined.statements.push_back(make_statement(Statement::Return{make_expr(Expression::Identifier{LocalName{"z"}})}));
  p.custom_functions.emplace("undefined", std::move(undefined));
  const SealedParameters s(std::move(p));

  auto check = [&](const char* text) -> Result<bool> {
    auto c = parse(text, s);
    if (!c) return tl::unexpected(c.error());
    return evaluate(*c, s, env_);
  };
  // clamp(20) returns from inside the branch. clamp(3) skips the branch, assigns y = 6 and returns
  // it.
  EXPECT_TRUE(*check("clamp(20) = 10 AND clamp(3) = 6"));
  EXPECT_EQ(check("none() = 1").error().message(), "No return on path");
  EXPECT_EQ(check("undefined() = 1").error().message(), "Undefined local variable 'z'");
  // Fetched to be called directly with the wrong argument count below.
  const auto& fn = s.internal().custom_functions.at("clamp");
  // loop() returns loop(): refused at a fixed depth instead of exhausting the stack.
  Parameters q = Parameters::make(sample_registry(), start_date());
  CustomFunction loop{"loop", {}, {}};
  // The body calls itself, so evaluation climbs until the depth cap of 64.
  loop.statements.push_back(make_statement(Statement::Return{make_expr(Expression::Call{"loop", {}})}));
  q.custom_functions.emplace("loop", std::move(loop));
  const SealedParameters looping(std::move(q));
  auto endless = parse("loop() = 1", looping);
  ASSERT_TRUE(endless);
  EXPECT_EQ(evaluate(*endless, looping, env_).error().message(), "User function calls nested deeper than 64 levels");
  const Number two[] = {num("1"), num("2")};
  // Direct calls still check the argument count against the parameter list.
  EXPECT_EQ(call_custom_function(fn, two, s.internal(), env_).error().message(),
            "Invalid number of parameter for `clamp`; found 2, expected 1");
}

}  // namespace
}  // namespace corvane::micro_language

#include "micro_language/clock_environment.h"

namespace corvane::micro_language {
namespace {

// 2,628,000 blocks × 12 s = 31,536,000 s, exactly one 365-day year, so current_time is 1. Day d's
// point sits at block d × 7,200 with value d.
TEST(ClockEnvironmentTest, SyntheticChainClock) {
  // The synthetic chain: a block every 12 seconds from block 0; 7200 blocks a day.
  auto time = std::make_shared<const clock::SimulationTime>();
  const SealedParameters s(Parameters::make(testing::sample_registry(), *time->start_time()));
  const auto fees = *s.internal().registry.parse_metric_name("alice.all.total_fees");
  std::vector<Observation> history;
  for (std::uint64_t day = 0; day <= 10; ++day) history.push_back({day * 7200, Number::from_u64(day)});
  history.push_back({std::uint64_t{1} << 40, Number::from_u64(1000)});  // a block without a date-time
  const clock::SimulationClock clock(time, 2628000);  // one 365-day year after the start
  const ClockEnvironment env(clock, [&](const fields::SimulationField& f) { return f == fees ? &history : nullptr; });
  auto run = [&](const char* text) {
    auto c = parse(text, s);
    EXPECT_TRUE(c) << text;
    return evaluate(*c, s, env);
  };
  EXPECT_TRUE(*run("current_time = 1"));
  // The end bound of 1 − 360/365 years falls near day 5, which leaves days 0 through 5 and a sum
  // of 15.
  EXPECT_TRUE(*run("sum of alice.all.total_fees between t=0 and t=t-days(360) = 15"));
  // The block 2^40 entry, whose value is 1000, has no date-time and is left out, so the maximum is
  // 10.
  EXPECT_TRUE(*run("max of alice.all.total_fees between t=0 and t = 10"));
  // fees is the only field the history lambda returns, so any other metric is missing.
  EXPECT_EQ(run("alice.all.pnl > 0").error().message(), "Metric name alice.all.pnl does not exist in simulation");
}

}  // namespace
}  // namespace corvane::micro_language
