/*
 * Stateless functions that summarise a span of Monte-Carlo outcomes, most built on mean and
 * sample_std from basics, and none of them change their input. Some call each other:
 * running_stderr calls standard_error once per prefix, and cornish_fisher_var passes
 * normal_quantile into cornish_fisher_z. quantiles::quantile checks its range and then hands the
 * work to interpolate_sorted.
 */
#include "stats/mc_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stats/basics.h"

namespace corvane::stats::mc_stats {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns NaN for an empty span. A NaN value fails both strict comparisons, so it counts only in
// the divisor: {1, 2, 3, NaN} against 2 gives 1 / 4 = 0.25.
template <class Pred>
double share(Series values, Pred pred) {
  if (values.empty()) return kNaN;
  std::size_t k = 0;
  for (double v : values) k += pred(v) ? 1 : 0;
  return static_cast<double>(k) / static_cast<double>(values.size());
}

}  // namespace

double prob_above(Series values, double threshold) {
  return share(values, [&](double v) { return v > threshold; });
}

double prob_below(Series values, double threshold) {
  return share(values, [&](double v) { return v < threshold; });
}

std::vector<double> moment_match(Series values, double target_mean, double target_std) {
  // sample_std needs two values, so with fewer than two the input comes back unchanged.
  if (values.size() < 2) return {values.begin(), values.end()};
  const double m = mean(values);
  const double s = sample_std(values);
  // With a spread under 1e-15 the division is not done; the result is every element set to
  // target_mean. For {1, 2, 3}, m = 2 and s = 1, so target (0, 1) gives {-1, 0, 1}.
  if (s < 1e-15) return std::vector<double>(values.size(), target_mean);
  std::vector<double> out;
  out.reserve(values.size());
  for (double x : values) out.push_back((x - m) / s * target_std + target_mean);
  return out;
}

// One running sum over the values, so the cost is linear.
std::vector<double> running_mean(Series values) {
  std::vector<double> out;
  out.reserve(values.size());
  double s = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    s += values[i];
    out.push_back(s / static_cast<double>(i + 1));
  }
  return out;
}

double standard_error(Series values) {
  if (values.size() < 2) return kNaN;
  return sample_std(values) / std::sqrt(static_cast<double>(values.size()));
}

std::vector<double> running_stderr(Series values) {
  std::vector<double> out;
  out.reserve(values.size());
  // Each prefix is passed to standard_error afresh, so element k - 1 has the same bits as
  // standard_error of the first k values, and element 0 is NaN.
  for (std::size_t k = 1; k <= values.size(); ++k) out.push_back(standard_error(values.first(k)));
  return out;
}

std::pair<double, double> confidence_interval_95(Series values) {
  if (values.size() < 2) return {kNaN, kNaN};
  const double m = mean(values);
  // 1.96 standard errors on each side. For {1, 2, 3}, s = 1 and h = 1.96 / sqrt(3) ≈ 1.1316, which
  // gives about (0.868, 3.132).
  const double h = 1.96 * sample_std(values) / std::sqrt(static_cast<double>(values.size()));
  return {m - h, m + h};
}

double normal_quantile(double p) {
  // NaN is tested first because it fails every comparison below and would otherwise fall through
  // to the formula.
  if (std::isnan(p)) return kNaN;
  if (p <= 0.0) return -kInf;
  if (p >= 1.0) return kInf;
  // At p = 0.5 the formula gives t ≈ 1.177 and a small nonzero x, so the exact centre is answered
  // with 0 directly.
  if (std::fabs(p - 0.5) < 1e-15) return 0.0;
  // Only the lower tail q ≤ 0.5 is evaluated, and the result is mirrored by its sign for p < 0.5.
  const double q = p < 0.5 ? p : 1.0 - p;
  const double t = std::sqrt(-2.0 * std::log(q));
  // The grouping of these terms is fixed; the tests compare the result bit for bit.
  const double num = (0.010328 * t) * t + (2.515517 + 0.802853 * t);
  const double den = ((0.001308 * t) * t) * t + ((0.189269 * t) * t + (1.432788 * t + 1.0));
  const double x = t - num / den;
  return p < 0.5 ? -x : x;
}

double cornish_fisher_z(double z, double s, double k) {
  // a = z + (z² - 1)S/6, b = (z³ - 3z)K/24, c = (2z³ - 5z)S²/36. For z = 1.5, S = 0.5, K = 1: a ≈
  // 1.604167, b = -0.046875, c ≈ -0.005208, and a + b - c = 1.5625.
  const double a = (z * z - 1.0) * s / 6.0 + z;
  const double b = k * (z * (z * z) - 3.0 * z) / 24.0;
  const double c = s * (s * ((z + z) * z * z - 5.0 * z)) / 36.0;
  return a + b - c;
}

double cornish_fisher_var(double confidence, double mean, double std, double skewness, double kurtosis) {
  // 1 - confidence selects the lower tail, where z is negative. The sign flip turns that quantile
  // into a positive loss: 0.95 with mean 0 and std 1 gives about 1.645.
  const double z = normal_quantile(1.0 - confidence);
  const double z_cf = cornish_fisher_z(z, skewness, kurtosis);
  return -(mean + std * z_cf);
}

std::pair<std::vector<double>, double> antithetic_estimator(Series normal, Series antithetic) {
  const std::size_t m = std::min(normal.size(), antithetic.size());
  std::vector<double> averages;
  averages.reserve(m);
  for (std::size_t i = 0; i < m; ++i) averages.push_back((normal[i] + antithetic[i]) * 0.5);
  // With no common elements the function returns before sample_std is reached.
  if (m == 0) return {std::move(averages), 0.0};
  const double sn = sample_std(normal.first(m));
  const double sa = sample_std(averages);
  const double vn = sn * sn;
  const double va = sa * sa;
  double reduction = 0.0;
  // nan_max floors the reduction at 0. Pairs {1, -1} and {-1, 1} average to {0, 0}, so va = 0 and
  // the reduction is 100.
  if (vn > 1e-15) reduction = nan_max((1.0 - va / vn) * 100.0, 0.0);
  return {std::move(averages), reduction};
}

double effective_sample_size(Series values) {
  const std::size_t n = values.size();
  const double nd = static_cast<double>(n);
  if (n < 4) return nd;
  const double m = mean(values);
  double ss = 0.0;
  for (double x : values) {
    const double d = x - m;
    ss += d * d;
  }
  // The variance divides by n, but the lag-one covariance below divides by n - 1.
  const double v = ss / nd;
  if (v < 1e-15) return nd;
  double c = 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i) c += (values[i + 1] - m) * (values[i] - m);
  c /= nd - 1.0;
  const double rho = c / v;
  // The 0.1 floor keeps the denominator positive; the clamp then caps the result at 2n. For {1, 2,
  // 3, 4}: v = 1.25, c = 1.25 / 3, rho = 1/3, giving 4 / (5/3) = 2.4.
  const double ess = nd / nan_max(1.0 + 2.0 * rho, 0.1);
  return std::clamp(ess, 1.0, 2.0 * nd);
}

ControlVariateResult control_variate_adjust(Series target, Series control, double expected_control) {
  const std::size_t m = std::min(target.size(), control.size());
  // The early returns copy the whole target, not only its first m values.
  const ControlVariateResult unchanged{{target.begin(), target.end()}, 0.0, 0.0};
  if (m <= 2) return unchanged;
  const double mt = mean(target.first(m));
  const double mc = mean(control.first(m));
  double cov = 0.0;
  double sc = 0.0;
  double st = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double dt = target[i] - mt;
    const double dc = control[i] - mc;
    cov += dt * dc;
    sc += dc * dc;
    st += dt * dt;
  }
  const double dof = static_cast<double>(m - 1);
  const double vc = sc / dof;
  const double vt = st / dof;
  if (vc < 1e-15) return unchanged;
  // beta is the covariance divided by the control's variance.
  const double beta = (cov / dof) / vc;
  double r2 = 0.0;
  if (vt > 1e-15) {
    const double ratio = vc * (beta * beta) / vt;
    // r² is capped at 1, and a NaN ratio counts as 1.
    r2 = std::isnan(ratio) ? 1.0 : std::min(ratio, 1.0);
  }
  ControlVariateResult out;
  out.adjusted.reserve(m);
  // Only the first m targets are adjusted, so a longer target is cut to the common length.
  for (std::size_t i = 0; i < m; ++i) out.adjusted.push_back(target[i] - (control[i] - expected_control) * beta);
  out.beta = beta;
  out.r_squared = r2;
  return out;
}

}  // namespace corvane::stats::mc_stats

namespace corvane::stats::quantiles {

double quantile(std::span<const double> sorted, double p) {
  // The negated range test also rejects a NaN p.
  if (sorted.empty() || !(p >= 0.0 && p <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  if (sorted.size() == 1) return sorted[0];
  // p = 1 is answered with the last element, without calling interpolate_sorted.
  if (p == 1.0) return sorted.back();
  return interpolate_sorted(sorted, p);
}

}  // namespace corvane::stats::quantiles
