#include "micro_language/window_series.h"

#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "micro_language/test_env.h"

namespace corvane::micro_language {
namespace {

using clock::DateTime;
using clock::Duration;
using decimal::Decimal;
using testing::start_date;

constexpr std::int64_t kDay = 86'400;

// A history with date-times of any spacing: block b at stamps[b], none where `undated[b]`.
class IrregularEnvironment final : public EvaluationEnvironment {
 public:
  std::vector<DateTime> stamps;
  std::vector<bool> undated;
  mutable std::size_t lookups = 0;

  std::uint64_t current_block() const override { return stamps.size(); }
  tl::expected<Duration, std::string> elapsed() const override { return Duration{}; }
  tl::expected<DateTime, std::string> current_datetime() const override { return start_date(); }
  tl::expected<DateTime, std::string> start_datetime() const override { return start_date(); }
  tl::expected<std::optional<DateTime>, std::string> block_datetime(std::uint64_t b) const override {
    ++lookups;
    if (undated[b]) return std::optional<DateTime>();
    return std::optional<DateTime>(stamps[b]);
  }
  const std::vector<Observation>* observations(const fields::SimulationField&) const override { return nullptr; }
};

// The window's series as aggregations computed it from the whole history: every observation into
// the series, values mapped, resampled to one day from the first point, points in [begin, end] kept.
Result<stats::SingleTimeseries> whole_history_window(const std::vector<Observation>& history,
                                                     const MetricFunction& function, const ScalarFunction* mapped,
                                                     DateTime begin, DateTime end, const IrregularEnvironment& env) {
  std::vector<DateTime> stamps;
  std::vector<double> values;
  for (const auto& o : history) {
    if (env.undated[o.block]) continue;
    stamps.push_back(env.stamps[o.block]);
    double v = o.value.to_f64();
    if (mapped != nullptr) {
      const Number in = Decimal::from_f64(v);
      v = call_scalar_function(*mapped, std::span<const Number>(&in, 1)).to_f64();
    }
    values.push_back(v);
  }
  auto series = stats::SingleTimeseries::from_vecs(std::move(stamps), std::move(values), std::nullopt);
  if (!series) return tl::unexpected(Error(Error::Kind::Series, series.error().message));
  if (function.daily_resampling) {
    auto resampled = stats::resample_timeseries(*series, Duration{kDay, 0});
    if (!resampled) return tl::unexpected(Error(Error::Kind::Series, resampled.error().message));
    series = std::move(*resampled);
  }
  std::vector<DateTime> kept_stamps;
  std::vector<double> kept_values;
  for (std::size_t i = 0; i < series->len(); ++i) {
    const DateTime t = series->timestamps()[i];
    if (begin <= t && t <= end) {
      kept_stamps.push_back(t);
      kept_values.push_back(series->values()[i]);
    }
  }
  return *stats::SingleTimeseries::from_vecs(std::move(kept_stamps), std::move(kept_values), series->sampling());
}

void expect_identical(const stats::SingleTimeseries& a, const stats::SingleTimeseries& b, const std::string& what) {
  ASSERT_EQ(a.len(), b.len()) << what;
  EXPECT_EQ(a.sampling(), b.sampling()) << what;
  for (std::size_t i = 0; i < a.len(); ++i) {
    ASSERT_EQ(a.timestamps()[i], b.timestamps()[i]) << what << " point " << i;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(a.values()[i]), std::bit_cast<std::uint64_t>(b.values()[i]))
        << what << " point " << i << ": " << a.values()[i] << " vs " << b.values()[i];
  }
}

// Random histories (dense stretches, blocks a nanosecond apart, gaps of days, sub-second stamps, NaN
// values, blocks without a date-time) and random windows (before, across and after the history,
// on grid points and a nanosecond off them, reversed): the window's series is the one the whole
// history gives, bit for bit, for every metric function.
TEST(WindowSeriesTest, SameSeriesAsFromTheWholeHistory) {
  std::mt19937_64 rng(20261214);
  auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  const char* names[] = {"min",          "max",        "sum",          "mean",         "ewma",
                         "return",       "last_value", "volatility",   "abs_return",   "sharpe_ratio",
                         "calmar_ratio", "max_drawdown", "sortino_ratio"};
  const ScalarFunction* abs_fn = *lookup_scalar_function("abs", 1);
  std::size_t cut = 0, daily_cases = 0;

  for (int round = 0; round < 400; ++round) {
    IrregularEnvironment env;
    const std::size_t blocks = static_cast<std::size_t>(pick(1, 600));
    DateTime at = start_date();
    const bool with_undated = pick(0, 9) == 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      env.stamps.push_back(at);
      env.undated.push_back(with_undated && pick(0, 30) == 0);
      const std::int64_t kind = pick(0, 99);
      const Duration step = kind < 4    ? Duration{0, 1}                                   // a nanosecond later
                            : kind < 8  ? Duration{pick(1, 6) * kDay + pick(0, kDay), 0}  // a gap of days
                            : kind < 12 ? Duration{pick(0, 3), static_cast<std::uint32_t>(pick(1, 999'999'999))}
                            : kind < 16 ? Duration{kDay, 0}                               // exactly a day
                                        : Duration{pick(1, 7200), 0};
      at = *at.checked_add(step);
    }
    std::vector<Observation> history;
    for (std::uint64_t b = 0; b < blocks; ++b) {
      if (pick(0, 4) == 0) continue;
      const std::int64_t v = pick(-50, 5000);
      history.push_back({b, pick(0, 40) == 0 ? Decimal::nan() : Decimal::from_i64(v)});
    }
    if (history.empty()) continue;
    const DateTime first = env.stamps[history.front().block];
    const DateTime last = env.stamps[history.back().block];
    const std::int64_t span = last.since(first).seconds;

    for (int w = 0; w < 30; ++w) {
      auto bound = [&]() {
        const std::int64_t kind = pick(0, 3);
        if (kind == 0) {  // a grid point, or a nanosecond off it
          const auto g = *first.checked_add(Duration{pick(-1, span / kDay + 2) * kDay, 0});
          const std::int64_t off = pick(-1, 1);
          return off == 0 ? g : off > 0 ? *g.checked_add(Duration{0, 1}) : *g.checked_add(Duration{-1, 999'999'999});
        }
        if (kind == 1) {  // an observation's date-time
          const auto i = static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(history.size()) - 1));
          return env.stamps[history[i].block];
        }
        const auto nanos = static_cast<std::uint32_t>(pick(0, 999'999'999));
        return *first.checked_add(Duration{pick(-2 * kDay, span + 2 * kDay), nanos});
      };
      DateTime begin = bound(), end = bound();
      if (pick(0, 5) != 0 && end < begin) std::swap(begin, end);
      const MetricFunction& function = **lookup_metric_function(names[pick(0, 12)]);
      const ScalarFunction* mapped = pick(0, 3) == 0 ? abs_fn : nullptr;
      const std::string what = "round " + std::to_string(round) + " window " + std::to_string(w) + " " +
                                std::string(function.name);

      auto expected = whole_history_window(history, function, mapped, begin, end, env);
      auto actual = window_timeseries(history, function, mapped, begin, end, env);
      ASSERT_EQ(expected.has_value(), actual.has_value())
          << what << ": " << (expected ? actual.error().message() : expected.error().message());
      if (!expected) {
        EXPECT_EQ(expected.error().message(), actual.error().message()) << what;
        continue;
      }
      expect_identical(*actual, *expected, what);
      if (HasFatalFailure()) return;

      if (function.daily_resampling) ++daily_cases;
      if (auto ranges = window_ranges(history, function, begin, end, env)) {
        std::size_t read = 0;
        for (const auto& r : *ranges) read += r.last - r.first;
        if (function.daily_resampling && read < history.size()) ++cut;
      }
    }
  }
  // The daily statistics were cut from the history in most cases, not read whole.
  EXPECT_GT(cut, daily_cases / 2);
}

// A one-day window at the end of a long, dense history: the daily statistics read the window,
// the day before it and the first observation, by bisection.
TEST(WindowSeriesTest, DailyStatisticsReadAboutTheWindow) {
  IrregularEnvironment env;
  std::vector<Observation> history;
  constexpr std::size_t kBlocks = 100'000;  // one every 12 s: about 14 days
  for (std::uint64_t b = 0; b < kBlocks; ++b) {
    env.stamps.push_back(DateTime{start_date().unix_seconds + static_cast<std::int64_t>(b) * 12, 0});
    env.undated.push_back(false);
    history.push_back({b, Decimal::from_u64(1000 + (b * 7919) % 113)});
  }
  const DateTime end = env.stamps.back();
  const DateTime begin = *end.checked_add(Duration{-kDay, 0});
  for (const char* name : {"volatility", "sharpe_ratio", "calmar_ratio", "max_drawdown", "sortino_ratio"}) {
    const MetricFunction& function = **lookup_metric_function(name);
    env.lookups = 0;
    auto ranges = window_ranges(history, function, begin, end, env);
    ASSERT_TRUE(ranges) << name;
    ASSERT_EQ(ranges->size(), 2u) << name;
    EXPECT_EQ((*ranges)[0], (ObservationRange{0, 1})) << name;
    // From the grid point a day before the window's first one: at most three days of blocks.
    EXPECT_LE((*ranges)[1].last - (*ranges)[1].first, 3u * kDay / 12) << name;
    EXPECT_EQ((*ranges)[1].last, kBlocks) << name;
    EXPECT_LT(env.lookups, 100u) << name;
  }
}

TEST(WindowSeriesTest, WholeHistoryWhenAProbedBlockHasNoDateTime) {
  IrregularEnvironment env;
  std::vector<Observation> history;
  for (std::uint64_t b = 0; b < 8; ++b) {
    env.stamps.push_back(DateTime{start_date().unix_seconds + static_cast<std::int64_t>(b) * kDay, 0});
    env.undated.push_back(b == 0);
    history.push_back({b, Decimal::from_u64(b)});
  }
  const MetricFunction& volatility = **lookup_metric_function("volatility");
  EXPECT_FALSE(window_ranges(history, volatility, env.stamps[5], env.stamps[7], env));
  // The pointwise functions need only the window's own blocks.
  EXPECT_TRUE(window_ranges(history, **lookup_metric_function("sum"), env.stamps[5], env.stamps[7], env));
}

}  // namespace
}  // namespace corvane::micro_language
