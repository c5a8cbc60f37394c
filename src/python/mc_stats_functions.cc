// The submodule `mc_stats`: summaries of Monte-Carlo samples, one table row each.
#include "python/stats_binding.h"
#include "python/stats_functions.h"
#include "stats/distribution_summary.h"
#include "stats/mc_stats.h"
#include "stats/static_api.h"

namespace corvane::python {

namespace {

namespace mc = stats::mc_stats;
using stats_binding::Arguments;
using stats_binding::Function;
using stats_binding::number;
using stats_binding::Result;
using stats_binding::series;

// Each entry holds the Python name, the argument kinds in call order, the docstring and a lambda
// that reads the converted arguments by position, so series(0) or number(1) must match the order
// of the list before it. The size 17 must be kept equal to the entry count when entries are added
// or removed. Most entries call mc_stats; mc_mean, sample_std, percentile_summary and quantile
// reach into the general statistics modules instead, and quantile expects input that is already
// sorted.
constexpr std::array<Function, 17> kMcStats{{
    {"antithetic_estimator", {series("normal"), series("antithetic")},
     "Antithetic estimator: average paired normal/antithetic samples.\n\n"
     "Returns (averaged_values, variance_reduction_pct).",
     [](const Arguments& a) -> Result { return mc::antithetic_estimator(a.series(0), a.series(1)); }},
    {"confidence_interval_95", {series("values")}, "95% confidence interval: (lower, upper).",
     [](const Arguments& a) -> Result { return mc::confidence_interval_95(a.series(0)); }},
    {"control_variate_adjust", {series("target"), series("control"), number("expected_control")},
     "Control variate adjustment: reduces MC variance using a correlated control.\n\n"
     "Returns (adjusted_values, beta, r_squared).",
     [](const Arguments& a) -> Result { return mc::control_variate_adjust(a.series(0), a.series(1), a.number(2)); }},
    {"cornish_fisher_var",
     {number("confidence"), number("mean"), number("std"), number("skewness"), number("kurtosis")},
     "Cornish-Fisher adjusted VaR.\n\nReturns loss amount (positive = loss) adjusted for fat tails.",
     [](const Arguments& a) -> Result {
       // The five numbers are passed in the declared order confidence, mean, std, skewness,
       // kurtosis; since all five are plain numbers, reordering the argument list without the
       // lambda would silently swap them rather than fail.
       return mc::cornish_fisher_var(a.number(0), a.number(1), a.number(2), a.number(3), a.number(4));
     }},
    {"cornish_fisher_z", {number("z_normal"), number("skewness"), number("kurtosis")},
     "Cornish-Fisher z-score adjustment for non-normality.",
     [](const Arguments& a) -> Result { return mc::cornish_fisher_z(a.number(0), a.number(1), a.number(2)); }},
    {"effective_sample_size", {series("values")}, "Effective sample size (autocorrelation-aware).",
     [](const Arguments& a) -> Result { return mc::effective_sample_size(a.series(0)); }},
    {"mc_mean", {series("values")}, "Sample mean.",
     [](const Arguments& a) -> Result { return stats::static_api::mean(a.series(0)); }},
    {"moment_match", {series("values"), number("target_mean"), number("target_std")},
     "Moment-match a sample to target mean and standard deviation.",
     [](const Arguments& a) -> Result { return mc::moment_match(a.series(0), a.number(1), a.number(2)); }},
    {"normal_quantile", {number("p")}, "Normal quantile (inverse CDF).",
     [](const Arguments& a) -> Result { return mc::normal_quantile(a.number(0)); }},
    {"percentile_summary", {series("values")},
     "Full distributional summary: percentiles, robust stats, shape.\n\n"
     "Returns a Python dict with 19 keys: count, min, p01..p99, max, mean, std,\n"
     "iqr, mad, skewness, kurtosis, cv.",
     [](const Arguments& a) -> Result { return stats::distribution_summary::percentile_summary(a.series(0)); }},
    {"prob_above", {series("values"), number("threshold")}, "Fraction of samples strictly above threshold.",
     [](const Arguments& a) -> Result { return mc::prob_above(a.series(0), a.number(1)); }},
    {"prob_below", {series("values"), number("threshold")}, "Fraction of samples strictly below threshold.",
     [](const Arguments& a) -> Result { return mc::prob_below(a.series(0), a.number(1)); }},
    {"quantile", {series("sorted"), number("p")}, "Quantile with linear interpolation (input must be sorted).",
     [](const Arguments& a) -> Result { return stats::quantiles::quantile(a.series(0), a.number(1)); }},
    {"running_mean", {series("values")}, "Running mean over the sample (convergence diagnostic).",
     [](const Arguments& a) -> Result { return mc::running_mean(a.series(0)); }},
    {"running_stderr", {series("values")}, "Running standard error over the sample.",
     [](const Arguments& a) -> Result { return mc::running_stderr(a.series(0)); }},
    {"sample_std", {series("values")}, "Sample standard deviation (Bessel-corrected).",
     [](const Arguments& a) -> Result { return stats::static_api::std_dev(a.series(0), true); }},
    {"standard_error", {series("values")}, "Standard error of the mean.",
     [](const Arguments& a) -> Result { return mc::standard_error(a.series(0)); }},
}};

}  // namespace

// Passing the table as a template argument requires it to be a constant with static storage, which
// is why kMcStats is a constexpr array at namespace scope; whatever add_table reports is returned
// unchanged to the module setup.
int init_mc_stats(PyObject* submodule) { return stats_binding::add_table<kMcStats>(submodule); }

}  // namespace corvane::python
