#pragma once

// Statistics of return and price series. Pure functions that never fail: degenerate input
// (empty series, too few values, zero variance) gives NaN or 0 as each one states. Returns are
// fractions (0.01 is one per cent). Functions of two series take the common length
// m = min(len a, len b) where they pair elements, and whole series where they say so.

#include <span>
#include <utility>
#include <vector>

namespace corvane::stats::static_api {

using Series = std::span<const double>;

// (q - p) / p for each consecutive pair; a pair whose first price is zero (either sign) is
// skipped, a NaN first price is not. Fewer than two prices give an empty vector.
std::vector<double> simple_returns(Series prices);

// The mean; NaN when empty.
double mean(Series values);
// (s, s^2) with divisor n - 1; fewer than two values give (NaN, NaN).
std::pair<double, double> std_and_variance(Series values);
// Divisor n - 1 with the Bessel flag, n without. NaN when empty, and for one value with the flag.
double std_dev(Series values, bool bessel);

// (mean - rfr) / s, not annualised. NaN for fewer than two returns or a variance that is not > 0.
double sharpe_ratio(Series returns, double risk_free_rate);
// (mean - rfr) / sqrt(sum min(r - rfr, 0)^2 / n); NaN when empty or the downside deviation < 1e-12.
double sortino_ratio(Series returns, double risk_free_rate);
// Annualised return over the maximum drawdown of the equity curve; NaN when empty or no drawdown.
double calmar_ratio(Series returns, double periods_per_year);
// Gains above the threshold over losses below it; 0 when empty or the losses are < 1e-12.
double omega_ratio(Series returns, double threshold);
// (mean of the whole return series - rfr) / beta; 0 when |beta| < 1e-12, NaN when beta is NaN.
double treynor_ratio(Series returns, Series benchmark, double risk_free_rate);
// (mean returns - mean benchmark) / tracking error; NaN when the tracking error is 0 or NaN.
double information_ratio(Series returns, Series benchmark);
// Sample standard deviation of r - b over the common length; NaN for m < 2.
double tracking_error(Series returns, Series benchmark);
// Covariance over the common length / sample variance of the whole benchmark.
double beta(Series returns, Series benchmark);
// Covariance over the common length / (sqrt(Va) sqrt(Vb)) of the whole series; NaN unless both
// variances are > 0. The Pearson coefficient for equal lengths.
double correlation(Series a, Series b);
// Mean of the whole returns minus mean of the whole benchmark.
double excess_return(Series returns, Series benchmark);
// Mean return over mean benchmark in the periods where the benchmark is > 0 (< 0 for the
// downside); 0 when there is no such period or the benchmark sum is 0.
double upside_capture(Series returns, Series benchmark);
double downside_capture(Series returns, Series benchmark);
// Share of returns > 0 (NaN returns count in the divisor only); 0 when empty.
double win_rate(Series returns);
// Sum of gains over sum of losses; 0 when empty or the losses are < 1e-12.
double profit_factor(Series returns);
// (prod (1 + r))^(periods_per_year / n) - 1; NaN when empty.
double annualized_return(Series returns, double periods_per_year);
// -sorted[k], k = floor(n (1 - c)) capped at n - 1; NaN when empty.
double value_at_risk(Series returns, double confidence);
// -(sum of the k smallest) / k, k = floor(n (1 - c)) within [1, n]; NaN when empty.
double cvar(Series returns, double confidence);
// Adjusted Fisher-Pearson skewness; NaN for fewer than three values or a variance not > 0.
double skewness(Series returns);
// Adjusted excess kurtosis; NaN for fewer than four values or a variance not > 0.
double excess_kurtosis(Series returns);

// Largest fall from a running peak, a positive fraction; 0 when empty.
double max_drawdown(Series prices);
// Fall of the last price from the highest; 0 when empty or the highest is not > 0.
double last_drawdown(Series prices);
// Root mean square of the percentage falls from the running peak; 0 when empty.
double ulcer_index(Series prices);
// (mean simple return - rfr) / (ulcer index / 100); 0 for fewer than two prices or an index < 1e-12.
double pain_ratio(Series prices, double risk_free_rate);
// (last / first - 1) / max drawdown; 0 for fewer than two prices or a drawdown < 1e-12.
double recovery_factor(Series prices);

}  // namespace corvane::stats::static_api
