#pragma once

// Statistics over every window of a fixed duration sliding one sampling period at a time along a
// regularly sampled series, returned as a new series sampled the same way: one point per window,
// at the timestamp of the window's last point. Each window is computed from scratch (O(n * w)).

#include <cstddef>
#include <utility>

#include "stats/timeseries.h"

namespace corvane::stats {

// The year of the annualisation: 365 days.
inline constexpr double SECONDS_PER_YEAR = 3.1536e7;

// The window length in points (window / sampling, whole milliseconds) with the prepared result:
// an empty series with the sampling when the series is shorter than the window (n = 0), the
// input's timestamps with NaN values for a window of zero duration (n = 0), otherwise an empty
// series with room for one point per window.
SeriesResult<std::pair<SingleTimeseries, std::size_t>> rolling_window_size(const SingleTimeseries& series,
                                                                           Duration sampling, Duration window);

// Sample standard deviation of each window's returns, annualised. NaN for one-point windows.
SeriesResult<SingleTimeseries> rolling_volatility(const ReturnsSource& source, Duration sampling, Duration window);

// (prod (1 + r))^(1 / W) - 1 per window, W the window in years. Checks neither the integrity nor
// the sampling of the source.
SeriesResult<SingleTimeseries> rolling_annualized_return(const ReturnsSource& source, Duration sampling,
                                                         Duration window);

// (annualised return - rfr) / annualised volatility per window; NaN for one-point windows.
SeriesResult<SingleTimeseries> rolling_sharpe_ratio(const ReturnsSource& source, Duration sampling, Duration window,
                                                    double rfr);

// (annualised return - threshold) / annualised downside deviation per window; 0 when the
// deviation is < 1e-12.
SeriesResult<SingleTimeseries> rolling_sortino_ratio(const ReturnsSource& source, Duration sampling,
                                                     Duration window, double threshold);

// The lowest (v - running peak) / running peak of each window: 0 or negative for positive values.
SeriesResult<SingleTimeseries> rolling_max_drawdown(const ValuesSource& source, Duration sampling, Duration window);

// (annualised return of the returns window - rfr) / the positive drawdown of the prices window
// ending at the same timestamp.
SeriesResult<SingleTimeseries> rolling_calmar_ratio(const CalmarSource& source, Duration sampling, Duration window,
                                                    double rfr);

}  // namespace corvane::stats
