#pragma once

// Summaries of a sample of Monte-Carlo outcomes: tail probabilities, moment matching, running
// diagnostics, the standard error, a Cornish-Fisher value at risk, the antithetic and
// control-variate estimators and an effective sample size. Pure functions that never fail.

#include <span>
#include <utility>
#include <vector>

namespace corvane::stats::mc_stats {

using Series = std::span<const double>;

// Share of values strictly above (below) the threshold; NaN values count in the divisor only.
// NaN when empty.
double prob_above(Series values, double threshold);
double prob_below(Series values, double threshold);

// (x - m) / s * target_std + target_mean; n copies of the target mean when s < 1e-15, a copy of
// the input for fewer than two values.
std::vector<double> moment_match(Series values, double target_mean, double target_std);

// Element i is the running sum of the first i + 1 values / (i + 1).
std::vector<double> running_mean(Series values);

// s / sqrt(n); NaN for fewer than two values.
double standard_error(Series values);

// Element k - 1 is standard_error of the first k values, each prefix computed afresh (so each
// element is bit-equal to standard_error of its prefix). Quadratic in the sample size.
std::vector<double> running_stderr(Series values);

// mean -+ 1.96 s / sqrt(n); (NaN, NaN) for fewer than two values.
std::pair<double, double> confidence_interval_95(Series values);

// The rational approximation 26.2.23 of Abramowitz and Stegun (error below 4.5e-4).
double normal_quantile(double p);

// The Cornish-Fisher adjusted quantile for the skewness S and the excess kurtosis K.
double cornish_fisher_z(double z_normal, double skewness, double kurtosis);

// -(mean + std * z_cf) with z_cf the adjusted normal_quantile(1 - confidence): a loss.
double cornish_fisher_var(double confidence, double mean, double std, double skewness, double kurtosis);

// The pairwise averages over the common length, and the variance reduction in per cent
// (never negative; 0 for fewer than two pairs or a normal variance <= 1e-15).
std::pair<std::vector<double>, double> antithetic_estimator(Series normal, Series antithetic);

// n / max(1 + 2 rho, 0.1) clamped to [1, 2n], rho the lag-one autocorrelation; n for n < 4 or a
// variance < 1e-15.
double effective_sample_size(Series values);

struct ControlVariateResult {
  std::vector<double> adjusted;
  double beta = 0.0;
  double r_squared = 0.0;
  friend bool operator==(const ControlVariateResult&, const ControlVariateResult&) = default;
};

// t - (c - expected_control) * beta over the common length m; a copy of the whole target with
// beta 0 and r^2 0 when m <= 2 or the control's variance is < 1e-15.
ControlVariateResult control_variate_adjust(Series target, Series control, double expected_control);

}  // namespace corvane::stats::mc_stats

namespace corvane::stats::quantiles {

// Linear interpolation between the neighbouring order statistics of an ascending sample (not
// checked). NaN when empty or p is outside [0, 1] (NaN included).
double quantile(std::span<const double> sorted, double p);

}  // namespace corvane::stats::quantiles
