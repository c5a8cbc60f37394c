// Durations at the edges of their range, through the time-series functions that count in whole
// milliseconds: a count that does not fit in 64 bits is refused with its own error, never wrapped
// into a count that passes the later checks (and then allocates, or yields a wrong series).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/rolling.h"
#include "stats/test_support.h"
#include "stats/timeseries.h"

namespace corvane::stats {
namespace {

using testing::secs;

constexpr std::int64_t k2Pow62 = std::int64_t{1} << 62;
constexpr std::int64_t kYear0 = -62167219200;     // 0000-01-01T00:00:00Z
constexpr std::int64_t kYear9999 = 253402300799;  // 9999-12-31T23:59:59Z

SingleTimeseries at_seconds(const std::vector<std::int64_t>& seconds, std::optional<Duration> sampling) {
  std::vector<DateTime> ts;
  std::vector<double> vs;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    ts.push_back(DateTime{seconds[i], 0});
    vs.push_back(100.0 + static_cast<double>(i % 3));
  }
  auto s = SingleTimeseries::from_vecs(std::move(ts), std::move(vs), sampling);
  if (!s) throw std::runtime_error(s.error().message);
  return std::move(*s);
}

// Six prices one minute apart.
SingleTimeseries six_minutes() { return at_seconds({0, 60, 120, 180, 240, 300}, secs(60)); }

struct DurationCase {
  const char* name;
  std::function<SeriesResult<SingleTimeseries>()> call;
  const char* error;  // nullptr: the call succeeds with `points` points
  std::size_t points;
};

TEST(TimeseriesDurations, HugeDurationsAreRefusedNotNarrowed) {
  const auto prices = six_minutes();
  const PriceSeries source(prices);
  const auto calendar = at_seconds({0, kYear9999}, std::nullopt);
  const auto whole_range = at_seconds({kYear0, kYear9999}, std::nullopt);
  const DurationCase cases[] = {
      {"resample [0 s, 9999-12-31] at 2^62 s", [&] { return resample_timeseries(calendar, secs(k2Pow62)); },
       "Sampling duration beyond the representable range of 64-bit milliseconds", 0},
      // 9,223,372,036,854,776,000 ms, one second past the 64-bit range.
      {"resample [0 s, 9999-12-31] at 9223372036854776 s",
       [&] { return resample_timeseries(calendar, secs(9223372036854776)); },
       "Sampling duration beyond the representable range of 64-bit milliseconds", 0},
      // 2^64 - 1 ms wraps to -1 ms: a negative grid size that went on to reserve() and threw.
      {"resample [0 s, 9999-12-31] at 2^64 - 1 ms",
       [&] { return resample_timeseries(calendar, secs(18446744073709551, 615000000)); },
       "Sampling duration beyond the representable range of 64-bit milliseconds", 0},
      {"resample [0 s, 9999-12-31] at the most negative count",
       [&] { return resample_timeseries(calendar, secs(INT64_MIN)); }, "Invalid negative sampling", 0},
      {"resample [0 s, 9999-12-31] at 2^52 s: the count fits, one grid point",
       [&] { return resample_timeseries(calendar, secs(std::int64_t{1} << 52)); }, nullptr, 1},
      // 315,569,519,999,000 intervals of 1 ms against 4 GiB / 24 bytes - 1: refused before allocating.
      {"resample years 0 to 9999 at 1 ms", [&] { return resample_timeseries(whole_range, secs(0, 1000000)); },
       "Resampling grid of 315569519999000 intervals exceeds the limit of 178956969 intervals", 0},
      {"resample years 0 to 9999 at one day: within the limit",
       [&] { return resample_timeseries(whole_range, secs(86400)); }, nullptr, 3652425},
      {"rolling volatility, window 2^62 s", [&] { return rolling_volatility(source, secs(60), secs(k2Pow62)); },
       "Window duration beyond the representable range of 64-bit milliseconds", 0},
      {"rolling volatility, window of the most negative count",
       [&] { return rolling_volatility(source, secs(60), secs(INT64_MIN)); },
       "Window duration beyond the representable range of 64-bit milliseconds", 0},
      {"rolling volatility, window 300 s", [&] { return rolling_volatility(source, secs(60), secs(300)); }, nullptr, 1},
      {"rolling annualised return, sampling 2^62 s",
       [&] { return rolling_annualized_return(source, secs(k2Pow62), secs(k2Pow62)); },
       "Sampling duration beyond the representable range of 64-bit milliseconds", 0},
      {"rolling window size, sampling 2^62 s",
       [&] {
         auto r = rolling_window_size(prices, secs(k2Pow62), secs(60));
         return r ? SeriesResult<SingleTimeseries>(std::move(r->first)) : tl::make_unexpected(r.error());
       },
       "Sampling duration beyond the representable range of 64-bit milliseconds", 0},
      {"rolling max drawdown, window 2^62 s + 1 ns",
       [&] { return rolling_max_drawdown(source, secs(60), secs(k2Pow62, 1)); },
       "Window duration beyond the representable range of 64-bit milliseconds", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = c.call();
    if (c.error == nullptr && !result) {
      ADD_FAILURE() << "error " << result.error().message;
    } else if (c.error == nullptr) {
      EXPECT_EQ(result->len(), c.points);
    } else if (result) {
      ADD_FAILURE() << "got " << result->len() << " points";
    } else {
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace corvane::stats
