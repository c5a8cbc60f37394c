/*
 * Computes whole-series statistics of returns, benchmark returns or prices given as Series, each
 * returning one number, with NaN or 0 for inputs too short or too flat to give one. A few shared
 * pieces link the functions. common_covariance feeds beta and correlation, central_sums feeds
 * skewness and excess kurtosis, and max_drawdown_of feeds max_drawdown and calmar_ratio. capture
 * serves both capture ratios. beta feeds treynor_ratio, tracking_error feeds information_ratio,
 * ulcer_index feeds pain_ratio, and max_drawdown feeds recovery_factor.
 */
#include "stats/static_api.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "stats/basics.h"

namespace corvane::stats::static_api {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Covariance over the common length m, with the means of the first m elements of each and
// divisor m - 1; NaN when m < 2.
double common_covariance(Series a, Series b) {
  // Lengths 5 and 3 give m = 3: both means come from the first 3 elements, not from the whole
  // longer series.
  const std::size_t m = std::min(a.size(), b.size());
  if (m < 2) return kNaN;
  const double ma = stats::mean(a.first(m));
  const double mb = stats::mean(b.first(m));
  double s = 0.0;
  for (std::size_t i = 0; i < m; ++i) s += (a[i] - ma) * (b[i] - mb);
  return s / static_cast<double>(m - 1);
}

// Sums of the second, third and fourth powers of the deviations from the mean.
struct CentralSums {
  // m holds the mean itself; s2 to s4 hold the sums.
  double m = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
};
CentralSums central_sums(Series values) {
  CentralSums c;
  c.m = stats::mean(values);
  for (double x : values) {
    const double d = x - c.m;
    const double d2 = d * d;
    c.s2 += d2;
    c.s3 += d2 * d;
    c.s4 += d2 * d2;
  }
  return c;
}

// Running peak drawdown of a sequence produced by `next(i)` for i in [0, n).
template <class Next>
double max_drawdown_of(std::size_t n, Next next) {
  // peak starts at 0, so a drawdown is measured only once a positive value has been seen. The
  // drawdown is a positive fraction: 100, 120, 90 give (120 - 90) / 120 = 0.25.
  double peak = 0.0;
  double mdd = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // next is called once per i in increasing order, which calmar_ratio relies on to advance its
    // equity.
    const double p = next(i);
    peak = nan_max(peak, p);
    if (peak > 0.0) mdd = nan_max(mdd, (peak - p) / peak);
  }
  return mdd;
}

}  // namespace

std::vector<double> simple_returns(Series prices) {
  std::vector<double> out;
  if (prices.size() < 2) return out;
  out.reserve(prices.size() - 1);
  for (std::size_t i = 1; i < prices.size(); ++i) {
    const double p = prices[i - 1];
    // A zero previous price skips that pair, so the result can be shorter than n - 1 and no longer
    // aligned with the prices.
    if (p == 0.0) continue;
    out.push_back((prices[i] - p) / p);
  }
  return out;
}

double mean(Series values) { return stats::mean(values); }

std::pair<double, double> std_and_variance(Series values) {
  // The deviation is the square root of the same sample variance returned beside it.
  const double v = sample_variance(values);
  return {std::sqrt(v), v};
}

double std_dev(Series values, bool bessel) {
  const std::size_t n = values.size();
  // With Bessel's correction, one value leaves a zero divisor, so it is NaN like an empty input.
  if (n == 0 || (n == 1 && bessel)) return kNaN;
  const double m = stats::mean(values);
  double s = 0.0;
  for (double x : values) {
    const double d = x - m;
    s += d * d;
  }
  return std::sqrt(s / static_cast<double>(bessel ? n - 1 : n));
}

double sharpe_ratio(Series returns, double risk_free_rate) {
  if (returns.size() < 2) return kNaN;
  const double v = sample_variance(returns);
  // !(v > 0) also catches a NaN variance, not just zero.
  if (!(v > 0.0)) return kNaN;
  return (stats::mean(returns) - risk_free_rate) / std::sqrt(v);
}

double sortino_ratio(Series returns, double risk_free_rate) {
  if (returns.empty()) return kNaN;
  double s = 0.0;
  for (double r : returns) {
    // Only returns below the rate add to the sum, but it is divided by the full count, so returns
    // above the rate still lower the deviation.
    const double below = negative_part(r - risk_free_rate);
    s += below * below;
  }
  const double dd = std::sqrt(s / static_cast<double>(returns.size()));
  // A flat series, or one entirely at or above the rate, gives NaN here.
  if (dd < 1e-12) return kNaN;
  return (stats::mean(returns) - risk_free_rate) / dd;
}

double calmar_ratio(Series returns, double periods_per_year) {
  if (returns.empty()) return kNaN;
  const double a = annualized_return(returns, periods_per_year);
  // The equity curve 100, 100 (1 + r1), ... walked without storing it.
  double equity = 100.0;
  // There are returns.size() + 1 equity points: the start plus one after each return. Returns 0.1
  // and -0.1 give 100, 110, 99 and a drawdown of 11 / 110 = 0.1.
  const double d = max_drawdown_of(returns.size() + 1, [&](std::size_t i) {
    if (i > 0) equity = equity * (1.0 + returns[i - 1]);
    return equity;
  });
  // No drawdown gives NaN rather than dividing by zero.
  if (d == 0.0) return kNaN;
  return a / d;
}

double omega_ratio(Series returns, double threshold) {
  double gains = 0.0;
  double losses = 0.0;
  for (double r : returns) {
    gains += positive_part(r - threshold);
    losses += positive_part(threshold - r);
  }
  // Empty input or losses below 1e-12 give 0, not infinity.
  if (returns.empty() || std::fabs(losses) < 1e-12) return 0.0;
  return gains / losses;
}

double beta(Series returns, Series benchmark) {
  const double c = common_covariance(returns, benchmark);
  // The covariance runs over the common length, the variance over the whole benchmark.
  const double v = sample_variance(benchmark);
  if (v == 0.0 || std::isnan(v)) return kNaN;
  return c / v;
}

double treynor_ratio(Series returns, Series benchmark, double risk_free_rate) {
  const double b = beta(returns, benchmark);
  if (std::isnan(b)) return kNaN;
  // A near-zero beta gives 0 rather than a huge ratio.
  if (std::fabs(b) < 1e-12) return 0.0;
  return (stats::mean(returns) - risk_free_rate) / b;
}

double tracking_error(Series returns, Series benchmark) {
  const std::size_t m = std::min(returns.size(), benchmark.size());
  if (m < 2) return kNaN;
  // The differences are recomputed in the second pass instead of being stored: same values,
  // same order.
  double s = 0.0;
  for (std::size_t i = 0; i < m; ++i) s += returns[i] - benchmark[i];
  // md is the mean difference; the second pass sums squared deviations from it with divisor m - 1.
  const double md = s / static_cast<double>(m);
  double ss = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double d = (returns[i] - benchmark[i]) - md;
    ss += d * d;
  }
  return std::sqrt(ss / static_cast<double>(m - 1));
}

double information_ratio(Series returns, Series benchmark) {
  const double te = tracking_error(returns, benchmark);
  // A zero or NaN tracking error gives NaN.
  if (te == 0.0 || std::isnan(te)) return kNaN;
  return (stats::mean(returns) - stats::mean(benchmark)) / te;
}

double correlation(Series a, Series b) {
  const double c = common_covariance(a, b);
  const double va = sample_variance(a);
  const double vb = sample_variance(b);
  // Each variance covers its own series' full length, while the covariance covers only the common
  // length.
  if (!(va > 0.0) || !(vb > 0.0)) return kNaN;
  return c / (std::sqrt(va) * std::sqrt(vb));
}

double excess_return(Series returns, Series benchmark) {
  return stats::mean(returns) - stats::mean(benchmark);
}

namespace {

template <class Select>
double capture(Series returns, Series benchmark, Select select) {
  const std::size_t m = std::min(returns.size(), benchmark.size());
  std::size_t k = 0;
  double sr = 0.0;
  double sb = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    if (!select(benchmark[i])) continue;
    ++k;
    sr += returns[i];
    sb += benchmark[i];
  }
  // No selected periods, or selected benchmark returns summing to 0, give 0.
  if (k == 0 || sb == 0.0) return 0.0;
  const double kd = static_cast<double>(k);
  // Both means share the count k, so the ratio equals sr / sb.
  return (sr / kd) / (sb / kd);
}

}  // namespace

double upside_capture(Series returns, Series benchmark) {
  return capture(returns, benchmark, [](double b) { return b > 0.0; });
}

double downside_capture(Series returns, Series benchmark) {
  return capture(returns, benchmark, [](double b) { return b < 0.0; });
}

double win_rate(Series returns) {
  if (returns.empty()) return 0.0;
  std::size_t wins = 0;
  // Only strictly positive returns count as wins; zeros still count in the denominator.
  for (double r : returns) wins += r > 0.0 ? 1 : 0;
  return static_cast<double>(wins) / static_cast<double>(returns.size());
}

double profit_factor(Series returns) {
  double gains = 0.0;
  double losses = 0.0;
  for (double r : returns) {
    if (r > 0.0) gains += r;
    if (r < 0.0) losses += std::fabs(r);
  }
  if (returns.empty() || losses < 1e-12) return 0.0;
  return gains / losses;
}

double annualized_return(Series returns, double periods_per_year) {
  if (returns.empty()) return kNaN;
  double g = 1.0;
  for (double r : returns) g *= 1.0 + r;
  // The exponent spreads the growth over periods_per_year / n: 504 daily returns with 252 per year
  // give exponent 0.5.
  return std::pow(g, periods_per_year / static_cast<double>(returns.size())) - 1.0;
}

double value_at_risk(Series returns, double confidence) {
  if (returns.empty()) return kNaN;
  const std::size_t n = returns.size();
  // The index is capped at n - 1 so it stays inside the series. The selected return is negated so
  // a loss reads as a positive number.
  const std::uint64_t k = std::min<std::uint64_t>(quantile_index(n, confidence), n - 1);
  // Only the element at k of the sorted copy is read: selecting it gives the same element as
  // sorting the whole copy, since elements that compare equal in the total order are identical.
  std::vector<std::uint64_t> scratch;
  return -total_order_select(returns, k, scratch);
}

double cvar(Series returns, double confidence) {
  if (returns.empty()) return kNaN;
  const std::size_t n = returns.size();
  // At least one and at most n returns are averaged, so the division never uses zero.
  const std::uint64_t k = std::clamp<std::uint64_t>(quantile_index(n, confidence), 1, n);
  // The k smallest, summed in ascending order: only they are sorted.
  std::vector<double> smallest;
  total_order_smallest(returns, k, smallest);
  return -(sum(smallest) / static_cast<double>(k));
}

double skewness(Series returns) {
  const std::size_t n = returns.size();
  // The (n - 1)(n - 2) factor needs n of at least 3; a zero or NaN variance gives NaN.
  if (n < 3) return kNaN;
  const CentralSums c = central_sums(returns);
  const double nd = static_cast<double>(n);
  const double v = c.s2 / (nd - 1.0);
  if (!(v > 0.0)) return kNaN;
  const double s = std::sqrt(v);
  return nd * c.s3 / (s * s * s * ((nd - 1.0) * (nd - 2.0)));
}

double excess_kurtosis(Series returns) {
  const std::size_t n = returns.size();
  // The (n - 3) factor needs n of at least 4.
  if (n < 4) return kNaN;
  const CentralSums c = central_sums(returns);
  const double nd = static_cast<double>(n);
  const double v = c.s2 / (nd - 1.0);
  if (!(v > 0.0)) return kNaN;
  const double s = std::sqrt(v);
  const double s4 = (s * s) * (s * s);
  return nd * (nd + 1.0) * c.s4 / ((nd - 1.0) * (nd - 2.0) * (nd - 3.0) * s4) -
         3.0 * (nd - 1.0) * (nd - 1.0) / ((nd - 2.0) * (nd - 3.0));
}

double max_drawdown(Series prices) {
  return max_drawdown_of(prices.size(), [&](std::size_t i) { return prices[i]; });
}

double last_drawdown(Series prices) {
  if (prices.empty()) return 0.0;
  // top starts at -inf so the first price seeds it; a top that is not positive gives 0.
  double top = -kInf;
  for (double p : prices) top = nan_max(top, p);
  if (!(top > 0.0)) return 0.0;
  return (top - prices.back()) / top;
}

double ulcer_index(Series prices) {
  if (prices.empty()) return 0.0;
  double peak = -kInf;
  double s = 0.0;
  for (double p : prices) {
    peak = nan_max(peak, p);
    // Each fall from the running peak is taken in percent and squared: a price of 90 under a peak
    // of 120 gives -25.
    const double dd = peak > 0.0 ? (p - peak) / peak * 100.0 : 0.0;
    s += dd * dd;
  }
  return std::sqrt(s / static_cast<double>(prices.size()));
}

double pain_ratio(Series prices, double risk_free_rate) {
  if (prices.size() < 2) return 0.0;
  // The mean of the simple returns, summed in order as they come instead of being stored.
  double s = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 1; i < prices.size(); ++i) {
    const double p = prices[i - 1];
    if (p == 0.0) continue;
    s += (prices[i] - p) / p;
    ++count;
  }
  // count is 0 when every earlier price is 0, and the mean is then NaN.
  const double r = count == 0 ? kNaN : s / static_cast<double>(count);
  const double u = ulcer_index(prices);
  if (std::fabs(u) < 1e-12) return 0.0;
  // The ulcer index is in percent, so u / 100 brings it back to a fraction.
  return (r - risk_free_rate) / (u / 100.0);
}

double recovery_factor(Series prices) {
  if (prices.size() < 2) return 0.0;
  const double d = max_drawdown(prices);
  if (std::fabs(d) < 1e-12) return 0.0;
  // Total return over the largest drawdown: 100 to 110 with a drawdown of 0.25 gives 0.1 / 0.25 =
  // 0.4.
  return (prices.back() / prices.front() - 1.0) / d;
}

}  // namespace corvane::stats::static_api
