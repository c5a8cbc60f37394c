/*
 * Checks the scalar functions against high-precision decimal references and then the metric
 * functions against small synthetic series. The scalar cases cover NaN results on domain errors,
 * NaN propagation, lookup by name and argument count, elementwise application over vectors and
 * custom-function lookup. The helpers call, near, series and run wrap lookup and application, so
 * each assertion reads a single value.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "micro_language/metric_functions.h"
#include "micro_language/scalar_functions.h"
#include "micro_language/test_env.h"

namespace corvane::micro_language {
namespace {

using decimal::Decimal;
using testing::num;

// The arity passed to the lookup is the length of the argument list, so the same name can resolve
// to different functions depending on how many arguments a case passes.
Number call(std::string_view name, std::vector<Number> args) {
  auto f = lookup_scalar_function(name, args.size());
  EXPECT_TRUE(f) << name;
  return call_scalar_function(**f, args);
}

// |value - reference| <= tolerance, in decimals.
::testing::AssertionResult near(const Number& value, const char* reference, const char* tolerance = "1e-25") {
  // The absolute difference is built by hand from is_negative, and a NaN value is rejected
  // explicitly, so NaN never passes however the comparison treats it.
  const Number diff = value - num(reference);
  const Number magnitude = diff.is_negative() ? -diff : diff;
  if (!value.is_nan() && magnitude <= num(tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << value.to_string() << " is not within " << tolerance << " of " << reference;
}

// References: 40-digit values of an arbitrary-precision decimal library.
TEST(ScalarFunctionsTest, Values) {
  // log takes the value first and the base second: log(8, 2) = 3. A base of 1, a zero value and a
  // negative base each give NaN rather than an error.
  EXPECT_TRUE(near(call("log", {num("8"), num("2")}), "3"));
  EXPECT_TRUE(near(call("log", {num("1000"), num("10")}), "3"));
  EXPECT_TRUE(call("log", {num("8"), num("1")}).is_nan());
  EXPECT_TRUE(call("log", {num("0"), num("2")}).is_nan());
  EXPECT_TRUE(call("log", {num("8"), num("-2")}).is_nan());
  // Tick 2 gives exactly 1.00020001, which is 1.0001 squared. Tick -2 gives its reciprocal, which
  // does not terminate, so it is checked only within the tolerance.
  EXPECT_EQ(call("@uniswap_v3_tick_to_spot", {num("0")}).to_string(), "1");
  EXPECT_EQ(call("@uniswap_v3_tick_to_spot", {num("2")}).to_string(), "1.00020001");
  EXPECT_TRUE(near(call("@uniswap_v3_tick_to_spot", {num("-2")}), "0.9998000299960004999400069992"));
  EXPECT_TRUE(near(call("@uniswap_v3_tick_to_spot", {num("100")}), "1.0100496620928765688550188629"));
  EXPECT_TRUE(call("ln", {num("0")}).is_nan());
  EXPECT_TRUE(call("ln", {num("-1")}).is_nan());
  EXPECT_TRUE(call("log10", {num("0")}).is_nan());
  EXPECT_TRUE(call("sqrt", {num("-4")}).is_nan());
  EXPECT_EQ(call("sqrt", {num("16")}).to_string(), "4");
  EXPECT_TRUE(near(call("sqrt", {num("2")}), "1.414213562373095048801688724209698078570"));
  EXPECT_TRUE(near(call("log10", {num("1000")}), "3"));
  EXPECT_TRUE(near(call("ln", {num("2")}), "0.6931471805599453094172321214581765680755"));
  EXPECT_TRUE(near(call("ln", {num("0.001")}), "-6.907755278982137052053974364053092622803"));
  EXPECT_TRUE(near(call("ln", {num("79228162514264337593543950335")}), "66.54212933375474970405428365997232876076"));
  EXPECT_TRUE(near(call("exp", {num("1")}), "2.718281828459045235360287471352662497757"));
  EXPECT_TRUE(near(call("exp", {num("-1")}), "0.3678794411714423215955237701614608674458"));
  // exp(66) has 29 integer digits, so the absolute tolerance is widened to 1000. Overflow at
  // exp(1000) gives NaN, while underflow at exp(-1000) gives zero.
  EXPECT_TRUE(near(call("exp", {num("66")}), "46071866343312915426773184428.06008689335", "1000"));
  EXPECT_EQ(call("exp", {num("0")}).to_string(), "1");
  EXPECT_TRUE(call("exp", {num("1000")}).is_nan());
  EXPECT_TRUE(call("exp", {num("-1000")}).is_zero());
  // erf and normal_cdf are compared as doubles to 1e-15 instead of against 40-digit references.
  EXPECT_NEAR(call("erf", {num("0.5")}).to_f64(), 0.5204998778130465, 1e-15);
  EXPECT_NEAR(call("normal_cdf", {num("1.96")}).to_f64(), 0.9750021048517795, 1e-15);
  // Exact results print without a trailing scale: pow(4, 0.5) prints "2". A negative base with a
  // fractional exponent, zero to a negative power and the out-of-range 10^40 all give NaN.
  EXPECT_EQ(call("pow", {num("2"), num("10")}).to_string(), "1024");
  EXPECT_EQ(call("pow", {num("4"), num("0.5")}).to_string(), "2");
  EXPECT_TRUE(near(call("pow", {num("2"), num("0.5")}), "1.414213562373095048801688724209698078570"));
  EXPECT_TRUE(call("pow", {num("-8"), num("0.5")}).is_nan());
  EXPECT_TRUE(call("pow", {num("0"), num("-0.5")}).is_nan());
  EXPECT_TRUE(call("pow", {num("10"), num("40")}).is_nan());
  // abs keeps the operand's scale ("2.50" stays "2.50"), and a negative zero comes back as a zero
  // that is not negative.
  EXPECT_EQ(call("abs", {num("-2.50")}).to_string(), "2.50");
  const Number abs_neg_zero = call("abs", {Decimal::from_f64(-0.0)});
  EXPECT_TRUE(abs_neg_zero.is_zero());
  EXPECT_FALSE(abs_neg_zero.is_negative());
}

// The two arguments are equal in value but print differently, so the printed scale shows which
// argument was returned: the first one, for both min and max.
TEST(ScalarFunctionsTest, MinMaxKeepTheFirstOfEqualValues) {
  EXPECT_EQ(call("min", {num("1.0"), num("1.00")}).to_string(), "1.0");
  EXPECT_EQ(call("max", {num("1.0"), num("1.00")}).to_string(), "1.0");
  EXPECT_EQ(call("min", {num("3"), num("-1")}).to_string(), "-1");
  EXPECT_EQ(call("max", {num("3"), num("-1")}).to_string(), "3");
}

// A NaN in any argument position makes the scalar result NaN, including for min and max. The
// metric min and max tested further down skip NaN instead.
TEST(ScalarFunctionsTest, NaNArgumentGivesNaN) {
  for (const auto* name : {"ln", "abs", "exp", "erf", "sqrt", "log10", "normal_cdf", "@uniswap_v3_tick_to_spot"}) {
    EXPECT_TRUE(call(name, {Decimal::nan()}).is_nan()) << name;
  }
  for (const auto* name : {"min", "max", "pow", "log"}) {
    EXPECT_TRUE(call(name, {Decimal::nan(), num("2")}).is_nan()) << name;
    EXPECT_TRUE(call(name, {num("2"), Decimal::nan()}).is_nan()) << name;
  }
}

// Each lookup fails for a different reason: a wrong arity for min, max and log, a case mismatch
// for "Ln", and "ewma", which is a metric function rather than a scalar one.
TEST(ScalarFunctionsTest, LookupIsByNameAndArity) {
  for (auto [name, n] : {std::pair{"min", 3}, {"max", 1}, {"log", 1}, {"Ln", 1}, {"ewma", 1}}) {
    auto f = lookup_scalar_function(name, n);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message(), fmt::format("Undefined scalar function '{}' (with {} arguments)", name, n));
  }
  // A missing vector function reports the same message as a one-argument scalar lookup.
  EXPECT_EQ(lookup_vector_function("max").error().message(), "Undefined scalar function 'max' (with 1 arguments)");
  ASSERT_TRUE(lookup_vector_function("abs"));
}

// apply_elementwise takes one vector per argument. A NaN element is mapped like any other, an
// empty argument list gives an empty result, and vectors of unequal length are an error.
TEST(ScalarFunctionsTest, ElementwiseApplication) {
  auto abs = *lookup_scalar_function("abs", 1);
  std::vector<std::vector<Number>> one{{num("-1"), Decimal::nan(), num("2")}};
  auto r = apply_elementwise(*abs, one);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].to_string(), "1");
  EXPECT_TRUE((*r)[1].is_nan());
  EXPECT_TRUE(apply_elementwise(*abs, {})->empty());
  auto min = *lookup_scalar_function("min", 2);
  std::vector<std::vector<Number>> uneven{{num("1")}, {num("1"), num("2")}};
  EXPECT_EQ(apply_elementwise(*min, uneven).error().message(), "All vec args don't have the same length");
}

// The lookup fails when either the name or the parameter count differs.
TEST(ScalarFunctionsTest, CustomFunctionLookupNeedsTheArity) {
  CustomFunctions fns;
  fns["f"] = CustomFunction{"f", {"a", "b"}, {}};
  EXPECT_NE(lookup_custom_function(fns, "f", 2), nullptr);
  EXPECT_EQ(lookup_custom_function(fns, "f", 1), nullptr);
  EXPECT_EQ(lookup_custom_function(fns, "g", 2), nullptr);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Timestamps are one day apart starting at zero. Sampling is set only when daily is true, so a
// series built without it has no sampling, which the rolling metrics reject.
stats::SingleTimeseries series(std::vector<double> values, bool daily = false) {
  std::vector<clock::DateTime> ts;
  for (std::size_t i = 0; i < values.size(); ++i) ts.push_back(clock::DateTime{static_cast<std::int64_t>(i) * 86400, 0});
  std::optional<clock::Duration> sampling;
  if (daily) sampling = clock::Duration::from_seconds(86400);
  return *stats::SingleTimeseries::from_vecs(std::move(ts), std::move(values), sampling);
}

// When apply fails, the failure is recorded and -12345.0 is returned, a value that no assertion
// here expects.
double run(std::string_view name, std::vector<double> values, bool daily = false) {
  auto f = lookup_metric_function(name);
  EXPECT_TRUE(f) << name;
  auto r = apply(**f, series(std::move(values), daily));
  EXPECT_TRUE(r) << name;
  return r ? *r : -12345.0;
}

TEST(MetricFunctionsTest, SimpleFunctions) {
  // min and max ignore NaN entries, and give NaN only when no number is left. sum propagates NaN
  // and gives 0 on an empty series, while mean gives NaN on an empty series.
  EXPECT_EQ(run("min", {2, kNaN, 1}), 1.0);
  EXPECT_EQ(run("max", {2, kNaN, 1}), 2.0);
  EXPECT_TRUE(std::isnan(run("min", {kNaN, kNaN})));
  EXPECT_TRUE(std::isnan(run("max", {})));
  EXPECT_TRUE(std::isnan(run("sum", {2, kNaN, 1})));
  EXPECT_EQ(run("sum", {}), 0.0);
  EXPECT_EQ(run("sum", {1.5, 2.5}), 4.0);
  EXPECT_TRUE(std::isnan(run("mean", {})));
  EXPECT_EQ(run("mean", {1, 2, 6}), 3.0);
  // The return is (last - first) / first: (110 - 100) / 100 = 0.1. A first value of 0 divides by
  // zero and gives infinity.
  EXPECT_NEAR(run("return", {100, 110}), 0.1, 1e-15);
  EXPECT_TRUE(std::isnan(run("return", {100})));
  EXPECT_TRUE(std::isinf(run("return", {0, 1})));  // the evaluator turns it into NaN
  // abs_return is the absolute difference |90 - 100| = 10, not a relative change.
  EXPECT_EQ(run("abs_return", {100, 90}), 10.0);
  EXPECT_TRUE(std::isnan(run("abs_return", {100})));
  EXPECT_EQ(run("last_value", {1, 7}), 7.0);
  EXPECT_TRUE(std::isnan(run("last_value", {})));
}

TEST(MetricFunctionsTest, WholeWindowStatistics) {
  // Volatility needs at least two returns, so it needs three prices: empty, one-point and
  // two-point series all give NaN.
  EXPECT_TRUE(std::isnan(run("volatility", {100}, true)));
  EXPECT_TRUE(std::isnan(run("volatility", {100, 110}, true)));
  EXPECT_TRUE(std::isnan(run("volatility", {}, true)));
  // Returns 0.1 and -0.1: sample deviation 0.1414213562373095, times sqrt(365).
  EXPECT_NEAR(run("volatility", {100, 110, 99}, true), 2.7018512172212592, 1e-12);
  // Drawdown from 110 to 99: -0.1.
  EXPECT_NEAR(run("max_drawdown", {100, 110, 99}, true), -0.1, 1e-12);
  // The series here has no sampling period, so the rolling metric fails instead of returning NaN.
  auto vol = *lookup_metric_function("volatility");
  EXPECT_EQ(apply(*vol, series({1, 2, 3})).error().message(), "Inconsistent sampling");
}

TEST(MetricFunctionsTest, LookupAndEwma) {
  // Metric lookup is exact and case-sensitive, so "Mean" is not found.
  EXPECT_EQ(lookup_metric_function("median").error().message(), "Undefined metric function 'median'");
  EXPECT_EQ(lookup_metric_function("Mean").error().message(), "Undefined metric function 'Mean'");
  auto ewma = lookup_metric_function("ewma");
  ASSERT_TRUE(ewma);
  // ewma is found and flagged for daily resampling, but applying it returns an error.
  EXPECT_TRUE((*ewma)->daily_resampling);
  EXPECT_EQ(apply(**ewma, series({1, 2}, true)).error().message(), "function ewma not yet implemented");
  for (const char* name : {"volatility", "sharpe_ratio", "calmar_ratio", "max_drawdown", "sortino_ratio"}) {
    EXPECT_TRUE((*lookup_metric_function(name))->daily_resampling) << name;
  }
  for (const char* name : {"min", "max", "sum", "mean", "return", "last_value", "abs_return"}) {
    EXPECT_FALSE((*lookup_metric_function(name))->daily_resampling) << name;
  }
}

}  // namespace
}  // namespace corvane::micro_language
