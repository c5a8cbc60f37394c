#include "stats/calibration.h"

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "stats/basics.h"
#include "stats/static_api.h"

namespace corvane::stats::calibration {

std::vector<double> log_returns(std::span<const double> prices) {
  std::vector<double> out;
  if (prices.size() < 2) return out;
  out.reserve(prices.size() - 1);
  for (std::size_t i = 1; i < prices.size(); ++i) {
    const double p = prices[i - 1];
    const double q = prices[i];
    if (p > 0.0 && q > 0.0) out.push_back(std::log(q / p));
  }
  return out;
}

double jarque_bera(std::uint64_t n, double skewness, double kurtosis) {
  return (kurtosis * kurtosis * 0.25 + skewness * skewness) * (static_cast<double>(n) / 6.0);
}

double hurst_exponent(std::span<const double> returns) {
  const std::size_t n = returns.size();
  if (n < 20) return 0.5;
  constexpr std::size_t kSizes[] = {10, 20, 40, 80, 160};
  std::size_t usable = 0;
  for (std::size_t w : kSizes) usable += w < n ? 1 : 0;
  if (usable < 2) return 0.5;

  // R / S does not change with the series' scale, so the values are brought to a largest finite
  // magnitude in [1, 2) by a power of two: exact for every value that does not fall far below the
  // largest, and no square of a deviation overflows (values near 1e300) or vanishes (near 1e-300).
  double scale = 0.0;
  for (double x : returns) {
    if (std::isfinite(x)) scale = std::fmax(scale, std::fabs(x));
  }
  const int exponent = scale > 0.0 ? std::ilogb(scale) : 0;
  std::vector<double> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = std::ldexp(returns[i], -exponent);
  const std::span<const double> scaled(values);
  // A chunk whose spread is below sqrt(epsilon) of the series' largest magnitude counts as
  // constant: such a spread is what rounding leaves in a constant series (its chunk mean is not
  // exact) and in the log returns of a steady price path, not a variation of the series.
  const double floor = std::sqrt(std::numeric_limits<double>::epsilon()) * std::ldexp(scale, -exponent);
  const double floor_var = floor * floor;

  double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
  std::size_t points = 0;
  for (std::size_t w : kSizes) {
    if (w >= n) continue;
    double total = 0.0;
    std::size_t counted = 0;
    for (std::size_t start = 0; start + w <= n; start += w) {
      const auto chunk = scaled.subspan(start, w);
      const double mu = mean(chunk);
      double y = 0.0;
      double top = -std::numeric_limits<double>::infinity();
      double bottom = std::numeric_limits<double>::infinity();
      double ss = 0.0;
      for (double x : chunk) {
        const double d = x - mu;
        y += d;
        top = nan_max(top, y);
        bottom = nan_min(bottom, y);
        ss += d * d;
      }
      const double var = ss / static_cast<double>(w - 1);
      if (!(var > floor_var)) continue;
      total += (top - bottom) / std::sqrt(var);
      ++counted;
    }
    if (counted == 0) continue;
    const double x = std::log(static_cast<double>(w));
    const double y = std::log(total / static_cast<double>(counted));
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
    ++points;
  }
  if (points < 2) return 0.5;
  const double p = static_cast<double>(points);
  const double d = sxx * p - sx * sx;
  if (std::fabs(d) < 1e-12) return 0.5;
  const double slope = (sxy * p - sx * sy) / d;
  if (std::isnan(slope)) return slope;
  return slope < 0.0 ? 0.0 : (slope > 1.0 ? 1.0 : slope);
}

CalibrationParams calibrate_gbm(std::span<const double> prices, std::uint64_t observe_interval,
                                double blocks_per_year) {
  CalibrationParams c;
  const std::vector<double> l = log_returns(prices);
  const std::uint64_t n = l.size();
  c.num_observations = n;
  c.drift_per_obs = mean(l);
  c.volatility_per_obs = std::sqrt(sample_variance(l));
  c.skewness = static_api::skewness(l);
  c.kurtosis = static_api::excess_kurtosis(l);
  c.hurst_exponent = hurst_exponent(l);
  const double f = blocks_per_year / static_cast<double>(observe_interval);
  c.annualization_factor = f;
  c.volatility_annual = std::sqrt(f) * c.volatility_per_obs;
  c.drift_annual = 0.5 * (c.volatility_annual * c.volatility_annual) + c.drift_per_obs * f;
  c.jarque_bera = jarque_bera(n, c.skewness, c.kurtosis);
  c.is_normal = c.jarque_bera < kJarqueBeraCritical;
  c.first_price = prices.empty() ? 0.0 : prices.front();
  c.last_price = prices.empty() ? 0.0 : prices.back();
  c.historical_return_pct =
      prices.size() >= 2 && prices.front() > 0.0 ? (prices.back() / prices.front() - 1.0) * 100.0 : 0.0;
  c.historical_max_dd_pct = static_api::max_drawdown(prices) * 100.0;
  const std::vector<double> simple = static_api::simple_returns(prices);
  c.historical_sharpe = simple.size() >= 2 ? static_api::sharpe_ratio(simple, 0.0) * std::sqrt(f) : 0.0;
  return c;
}

}  // namespace corvane::stats::calibration
