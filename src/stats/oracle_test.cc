// Compares the statistics with the values numpy and scipy compute for the same seeded series. The
// values are written into the build tree by tests/oracles/stats_reference.py when the tests build.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/basics.h"
#include "stats/calibration.h"
#include "stats/distribution_summary.h"
#include "stats/mc_stats.h"
#include "stats/static_api.h"

namespace corvane::stats {
namespace {

using V = std::vector<double>;

// One expected statistic from the reference file, with an absolute tolerance unless relative is
// set.
struct Expectation {
  std::string key;
  V expected;  // one value, or the whole vector
  double tolerance = 0.0;
  bool relative = false;  // the tolerance is relative to each expected value
};

// A named case: its input series by key ("r", "b" or "p") and the statistics to check against
// them.
struct Case {
  std::string name;
  std::map<std::string, V> series;
  std::vector<Expectation> expectations;
};

double read_double(std::istream& in) {
  std::string word;
  in >> word;
  // strtod reads words such as "nan" and "inf"; a word it cannot convert gives 0.
  return std::strtod(word.c_str(), nullptr);
}

V read_values(std::istream& in) {
  // A count followed by that many values.
  std::size_t n = 0;
  in >> n;
  V v(n);
  for (auto& x : v) x = read_double(in);
  return v;
}

// A line-based format. "case name" opens a case; "series key n v…", "expect key value tolerance"
// and "expect_vec key mode tolerance n v…" add to the latest case. Lines with any other first word
// are ignored.
std::vector<Case> read_cases(const std::string& path) {
  std::ifstream file(path);
  std::vector<Case> cases;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "case") {
      cases.emplace_back();
      in >> cases.back().name;
    } else if (word == "series") {
      std::string key;
      in >> key;
      cases.back().series[key] = read_values(in);
    } else if (word == "expect") {
      Expectation e;
      in >> e.key;
      e.expected = {read_double(in)};
      e.tolerance = read_double(in);
      cases.back().expectations.push_back(std::move(e));
    } else if (word == "expect_vec") {
      Expectation e;
      std::string mode;
      in >> e.key >> mode;
      // Only the word "rel" selects a relative tolerance; any other word means absolute.
      e.relative = mode == "rel";
      e.tolerance = read_double(in);
      e.expected = read_values(in);
      cases.back().expectations.push_back(std::move(e));
    }
  }
  return cases;
}

::testing::AssertionResult close(double expected, double actual, double tolerance) {
  // NaN matches NaN.
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  // Equal infinities match here; their difference would be NaN, which fails the tolerance test
  // below.
  if (expected == actual) return ::testing::AssertionSuccess();
  if (std::fabs(expected - actual) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::setprecision(17) << "expected " << expected << ", got " << actual
                                       << " (difference " << std::fabs(expected - actual) << ", tolerance "
                                       << tolerance << ")";
}

// Our value for a key "name" or "name@parameter".
V ours(const Case& c, const std::string& key) {
  const auto at = key.find('@');
  const std::string name = key.substr(0, at);
  const double param = at == std::string::npos ? 0.0 : std::strtod(key.c_str() + at + 1, nullptr);
  // A missing series yields one shared empty vector rather than inserting a key into the case.
  const auto get = [&](const char* k) -> const V& {
    static const V kEmpty;
    const auto it = c.series.find(k);
    return it == c.series.end() ? kEmpty : it->second;
  };
  const V& r = get("r");
  const V& b = get("b");
  const V& p = get("p");
  // The summary is computed once per call, whichever key is asked for.
  const auto summary = distribution_summary::percentile_summary(r);
  // Each entry is a lambda, so only the statistic that is looked up is computed.
  const std::map<std::string, std::function<V()>> table = {
      {"volatility", [&] { return V{static_api::std_and_variance(r).first}; }},
      {"standard_error", [&] { return V{mc_stats::standard_error(r)}; }},
      {"skewness", [&] { return V{static_api::skewness(r)}; }},
      {"excess_kurtosis", [&] { return V{static_api::excess_kurtosis(r)}; }},
      {"mean", [&] { return V{static_api::mean(r)}; }},
      {"annualized_return", [&] { return V{static_api::annualized_return(r, 365.0)}; }},
      {"correlation", [&] { return V{static_api::correlation(r, b)}; }},
      {"beta", [&] { return V{static_api::beta(r, b)}; }},
      {"tracking_error", [&] { return V{static_api::tracking_error(r, b)}; }},
      {"value_at_risk", [&] { return V{static_api::value_at_risk(r, param)}; }},
      {"cvar", [&] { return V{static_api::cvar(r, param)}; }},
      {"count", [&] { return V{static_cast<double>(summary.count)}; }},
      {"quantile",
       [&] {
         // The same filtering and ordering percentile_summary applies, because quantile expects an
         // ascending sample.
         V finite;
         for (double x : r) {
           if (std::isfinite(x)) finite.push_back(x);
         }
         total_order_sort(finite);
         return V{quantiles::quantile(finite, param)};
       }},
      {"summary.p01", [&] { return V{summary.p01}; }},
      {"summary.p05", [&] { return V{summary.p05}; }},
      {"summary.p10", [&] { return V{summary.p10}; }},
      {"summary.p25", [&] { return V{summary.p25}; }},
      {"summary.p50", [&] { return V{summary.p50}; }},
      {"summary.p75", [&] { return V{summary.p75}; }},
      {"summary.p90", [&] { return V{summary.p90}; }},
      {"summary.p95", [&] { return V{summary.p95}; }},
      {"summary.p99", [&] { return V{summary.p99}; }},
      {"summary.min", [&] { return V{summary.min}; }},
      {"summary.max", [&] { return V{summary.max}; }},
      {"summary.mean", [&] { return V{summary.mean}; }},
      {"summary.iqr", [&] { return V{summary.iqr}; }},
      {"summary.mad", [&] { return V{summary.mad}; }},
      {"summary.std", [&] { return V{summary.std}; }},
      {"summary.skewness", [&] { return V{summary.skewness}; }},
      {"summary.kurtosis", [&] { return V{summary.kurtosis}; }},
      {"simple_returns", [&] { return static_api::simple_returns(p); }},
      {"log_returns", [&] { return calibration::log_returns(p); }},
      {"calibration.drift_per_obs", [&] { return V{calibration::calibrate_gbm(p, 1).drift_per_obs}; }},
      {"calibration.volatility_per_obs", [&] { return V{calibration::calibrate_gbm(p, 1).volatility_per_obs}; }},
      {"max_drawdown", [&] { return V{static_api::max_drawdown(p)}; }},
      {"normal_quantile",
       [&] {
         V out;
         // The p series is taken as probabilities here, one quantile per element.
         for (double x : p) out.push_back(mc_stats::normal_quantile(x));
         return out;
       }},
      {"chi2_95_2", [&] { return V{calibration::kJarqueBeraCritical}; }},
  };
  const auto it = table.find(name);
  if (it == table.end()) {
    ADD_FAILURE() << "no statistic for " << key;
    // An empty result then also fails the size check in the test, unless nothing was expected.
    return {};
  }
  return it->second();
}

TEST(NumpyScipyOracle, SameValues) {
  const std::vector<Case> cases = read_cases(STATS_ORACLE_FILE);
  // At least 30 cases are required; a missing or unreadable file yields no cases and stops the
  // test here.
  ASSERT_GE(cases.size(), 30U) << "no reference values in " << STATS_ORACLE_FILE;
  std::size_t compared = 0;
  for (const auto& c : cases) {
    for (const auto& e : c.expectations) {
      SCOPED_TRACE(c.name + " " + e.key);
      const V got = ours(c, e.key);
      ASSERT_EQ(got.size(), e.expected.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        // The relative tolerance scales with |expected|, so an expected 0 needs an exact match.
        const double tolerance = e.relative ? e.tolerance * std::fabs(e.expected[i]) : e.tolerance;
        EXPECT_TRUE(close(e.expected[i], got[i], tolerance)) << "element " << i;
        ++compared;
      }
    }
  }
  // Guards against a reference file that parses but yields few comparisons.
  EXPECT_GT(compared, 10000U);
}

}  // namespace
}  // namespace corvane::stats
