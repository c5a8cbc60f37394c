// Calibration of a white-noise process from a price history taken as one price per day.
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "random/processes.h"
#include "stats/rolling.h"
#include "stats/timeseries.h"

namespace corvane::random {

namespace {

constexpr std::int64_t kDay = 86'400;
// The first day of every calibration series: only the spacing of the days matters.
constexpr std::int64_t kFirstDay = 1'438'269'973;  // 2015-07-30T15:26:13Z

// The most days a series can hold before its last date leaves the date range of the clock.
constexpr std::size_t kMaxDays = static_cast<std::size_t>((clock::DateTime::kMaxUnixSeconds - kFirstDay) / kDay) + 1;

}  // namespace

tl::expected<WGNProcessConfigCalibrated, stats::StatsError> WGNProcessConfigCalibrated::from_history(
    TokenSymbolPair pair, std::span<const double> prices) {
  const std::size_t n = prices.size();
  // No price leaves no window to compute a volatility over.
  if (n == 0) return tl::make_unexpected(stats::StatsError::calibration("no volatility computed"));
  if (n > kMaxDays) {
    return tl::make_unexpected(stats::StatsError::calibration("a history of " + std::to_string(n) +
                                                              " days reaches past the last representable date"));
  }
  std::vector<clock::DateTime> days;
  days.reserve(n);
  for (std::size_t i = 0; i < n; ++i) days.push_back(clock::DateTime{kFirstDay + static_cast<std::int64_t>(i) * kDay, 0});
  const auto day = clock::Duration::from_seconds(kDay);
  // A single day has no spacing, so no sampling period: the volatility refuses it below.
  auto series = stats::SingleTimeseries::from_vecs(std::move(days), {prices.begin(), prices.end()},
                                                   n >= 2 ? std::optional(day) : std::nullopt);
  if (!series) return tl::make_unexpected(stats::StatsError::metrics(series.error().display()));
  // The prices are the series the deviation is taken of, not returns derived from them.
  const stats::ReturnSeries values(*series);
  auto vol = stats::rolling_volatility(values, day, clock::Duration::from_seconds(static_cast<std::int64_t>(n - 1) * kDay));
  if (!vol) return tl::make_unexpected(stats::StatsError::metrics(vol.error().display()));
  if (vol->is_empty()) return tl::make_unexpected(stats::StatsError::calibration("no volatility computed"));
  const double first = prices.front();
  return WGNProcessConfigCalibrated{{std::move(pair), first, first, vol->values().front()}};
}

}  // namespace corvane::random
