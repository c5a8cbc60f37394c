// The submodule `risk_metrics`: statistics of return and price series, one table row each.
#include "python/stats_binding.h"
#include "python/stats_functions.h"
#include "stats/static_api.h"

namespace corvane::python {

namespace {

namespace api = stats::static_api;
using stats_binding::Arguments;
using stats_binding::Function;
using stats_binding::number;
using stats_binding::Result;
using stats_binding::series;

// Each entry gives the Python name, its parameters (a series, or a number with its default as both
// a value and its text, such as 365.0 and "365.0"), a docstring, and a lambda that reads arguments
// by position. The positions must follow the parameter order: treynor_ratio reads series(0),
// series(1) and then number(2). Some Python names differ from the api functions they call:
// kurtosis calls excess_kurtosis, mean_return calls mean, returns calls simple_returns, and
// volatility takes .first of std_and_variance's pair. The array's size, 27, counts these entries.
constexpr std::array<Function, 27> kRiskMetrics{{
    {"annualized_return", {series("returns"), number("periods_per_year", 365.0, "365.0")},
     "Annualized return (geometric compounding).",
     [](const Arguments& a) -> Result { return api::annualized_return(a.series(0), a.number(1)); }},
    {"beta", {series("returns"), series("benchmark")}, "CAPM Beta.",
     [](const Arguments& a) -> Result { return api::beta(a.series(0), a.series(1)); }},
    {"calmar_ratio", {series("returns"), number("periods_per_year", 365.0, "365.0")},
     "Calmar ratio: annualized return / max drawdown.",
     [](const Arguments& a) -> Result { return api::calmar_ratio(a.series(0), a.number(1)); }},
    {"correlation", {series("a"), series("b")}, "Pearson correlation coefficient.",
     [](const Arguments& a) -> Result { return api::correlation(a.series(0), a.series(1)); }},
    {"cvar", {series("returns"), number("confidence", 0.95, "0.95")}, "Conditional Value at Risk (Expected Shortfall).",
     [](const Arguments& a) -> Result { return api::cvar(a.series(0), a.number(1)); }},
    {"downside_capture", {series("returns"), series("benchmark")}, "Downside capture ratio.",
     [](const Arguments& a) -> Result { return api::downside_capture(a.series(0), a.series(1)); }},
    {"excess_return", {series("returns"), series("benchmark")}, "Excess return vs benchmark.",
     [](const Arguments& a) -> Result { return api::excess_return(a.series(0), a.series(1)); }},
    {"information_ratio", {series("returns"), series("benchmark")}, "Information ratio: excess return / tracking error.",
     [](const Arguments& a) -> Result { return api::information_ratio(a.series(0), a.series(1)); }},
    {"kurtosis", {series("returns")}, "Excess kurtosis (normal = 0).",
     [](const Arguments& a) -> Result { return api::excess_kurtosis(a.series(0)); }},
    {"last_drawdown", {series("prices")}, "Last (current) drawdown from all-time high.",
     [](const Arguments& a) -> Result { return api::last_drawdown(a.series(0)); }},
    {"max_drawdown", {series("prices")}, "Maximum drawdown from a price series.",
     [](const Arguments& a) -> Result { return api::max_drawdown(a.series(0)); }},
    {"mean_return", {series("returns")}, "Mean return.",
     [](const Arguments& a) -> Result { return api::mean(a.series(0)); }},
    {"omega_ratio", {series("returns"), number("threshold", 0.0, "0.0")},
     "Omega ratio: gains / losses above/below threshold.",
     [](const Arguments& a) -> Result { return api::omega_ratio(a.series(0), a.number(1)); }},
    {"pain_ratio", {series("prices"), number("rfr", 0.0, "0.0")}, "Pain ratio: excess return / ulcer index.",
     [](const Arguments& a) -> Result { return api::pain_ratio(a.series(0), a.number(1)); }},
    {"profit_factor", {series("returns")}, "Profit factor: gross profits / gross losses.",
     [](const Arguments& a) -> Result { return api::profit_factor(a.series(0)); }},
    {"recovery_factor", {series("prices")}, "Recovery factor: total return / max drawdown.",
     [](const Arguments& a) -> Result { return api::recovery_factor(a.series(0)); }},
    {"returns", {series("prices")}, "Compute simple returns from prices.",
     [](const Arguments& a) -> Result { return api::simple_returns(a.series(0)); }},
    {"sharpe_ratio", {series("returns"), number("risk_free_rate", 0.0, "0.0")},
     "Sharpe ratio: (mean return - rfr) / volatility.",
     [](const Arguments& a) -> Result { return api::sharpe_ratio(a.series(0), a.number(1)); }},
    {"skewness", {series("returns")}, "Sample skewness (adjusted Fisher-Pearson).",
     [](const Arguments& a) -> Result { return api::skewness(a.series(0)); }},
    {"sortino_ratio", {series("returns"), number("risk_free_rate", 0.0, "0.0")},
     "Sortino ratio with correct TDD (divides by N, not n_neg).",
     [](const Arguments& a) -> Result { return api::sortino_ratio(a.series(0), a.number(1)); }},
    {"tracking_error", {series("returns"), series("benchmark")}, "Tracking error vs benchmark.",
     [](const Arguments& a) -> Result { return api::tracking_error(a.series(0), a.series(1)); }},
    {"treynor_ratio", {series("returns"), series("benchmark"), number("rfr", 0.0, "0.0")},
     "Treynor ratio: excess return / beta.",
     [](const Arguments& a) -> Result { return api::treynor_ratio(a.series(0), a.series(1), a.number(2)); }},
    {"ulcer_index", {series("prices")}, "Ulcer index: sqrt(mean of squared drawdowns).",
     [](const Arguments& a) -> Result { return api::ulcer_index(a.series(0)); }},
    {"upside_capture", {series("returns"), series("benchmark")}, "Upside capture ratio.",
     [](const Arguments& a) -> Result { return api::upside_capture(a.series(0), a.series(1)); }},
    {"value_at_risk", {series("returns"), number("confidence", 0.95, "0.95")}, "Historical Value at Risk.",
     [](const Arguments& a) -> Result { return api::value_at_risk(a.series(0), a.number(1)); }},
    {"volatility", {series("returns")}, "Volatility (sample standard deviation).",
     [](const Arguments& a) -> Result { return api::std_and_variance(a.series(0)).first; }},
    {"win_rate", {series("returns")}, "Win rate: fraction of positive returns.",
     [](const Arguments& a) -> Result { return api::win_rate(a.series(0)); }},
}};

}  // namespace

// Adds the table's functions to the submodule through add_table. The table is a template argument,
// so it is bound at compile time, and add_table's int result is returned unchanged.
int init_risk_metrics(PyObject* submodule) { return stats_binding::add_table<kRiskMetrics>(submodule); }

}  // namespace corvane::python
