#pragma once

// Parameters of a geometric Brownian motion estimated from a historical price series observed
// every `observe_interval` blocks, with the shape of the log-return distribution and a few
// historical figures of the prices. Pure functions that never fail.

#include <cstdint>
#include <span>
#include <vector>

namespace corvane::stats::calibration {

// The threshold of the Jarque-Bera statistic below which the log returns count as normal: the
// 5 % critical value of the chi-squared distribution with two degrees of freedom.
inline constexpr double kJarqueBeraCritical = 5.991;
// One block every 12 seconds.
inline constexpr double kDefaultBlocksPerYear = 2628000.0;

// The fields keep this order: the Python layer shows them in it.
struct CalibrationParams {
  double drift_annual = 0.0;
  double volatility_annual = 0.0;
  double drift_per_obs = 0.0;
  double volatility_per_obs = 0.0;
  double skewness = 0.0;
  double kurtosis = 0.0;  // excess
  double hurst_exponent = 0.0;
  double jarque_bera = 0.0;
  double last_price = 0.0;
  double first_price = 0.0;
  std::uint64_t num_observations = 0;
  double annualization_factor = 0.0;  // observations per year
  double historical_return_pct = 0.0;
  double historical_max_dd_pct = 0.0;
  double historical_sharpe = 0.0;
  bool is_normal = false;
};

// ln(q / p) for each consecutive pair whose prices are both > 0; other pairs are skipped.
std::vector<double> log_returns(std::span<const double> prices);

// Rescaled-range estimate in [0, 1] (NaN stays NaN); 0.5 when there is too little to estimate. A
// chunk whose spread is below sqrt(epsilon) of the series' largest finite magnitude counts as
// constant (no point from it), so a constant series gives 0.5 at every scale.
double hurst_exponent(std::span<const double> returns);

// (K^2 / 4 + S^2) * n / 6, K the excess kurtosis.
double jarque_bera(std::uint64_t n, double skewness, double kurtosis);

CalibrationParams calibrate_gbm(std::span<const double> prices, std::uint64_t observe_interval,
                                double blocks_per_year = kDefaultBlocksPerYear);

}  // namespace corvane::stats::calibration
