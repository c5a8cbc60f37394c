"""The statistics submodules risk_metrics, mc_stats and calibration: registration, signatures, values,
argument conversion, and numpy/scipy and the statistics component itself as oracles in the same run."""
import array
import inspect
import math
import pathlib
import signal
import struct
import sys
import time
import warnings

import numpy as np
import pytest
import scipy.stats

import corvane

sys.path.insert(0, str(pathlib.Path(corvane.__file__).resolve().parent.parent / "python_tests"))
direct = pytest.importorskip("_corvane_stats_probe").direct

rm, mc, cal = corvane.risk_metrics, corvane.mc_stats, corvane.calibration
NAN, INF = math.nan, math.inf

# --- Registration and signatures ------------------------------------------------------------------

RISK_METRICS = {
    "annualized_return": ("(returns, periods_per_year=365.0)", "Annualized return (geometric compounding)."),
    "beta": ("(returns, benchmark)", "CAPM Beta."),
    "calmar_ratio": ("(returns, periods_per_year=365.0)", "Calmar ratio: annualized return / max drawdown."),
    "correlation": ("(a, b)", "Pearson correlation coefficient."),
    "cvar": ("(returns, confidence=0.95)", "Conditional Value at Risk (Expected Shortfall)."),
    "downside_capture": ("(returns, benchmark)", "Downside capture ratio."),
    "excess_return": ("(returns, benchmark)", "Excess return vs benchmark."),
    "information_ratio": ("(returns, benchmark)", "Information ratio: excess return / tracking error."),
    "kurtosis": ("(returns)", "Excess kurtosis (normal = 0)."),
    "last_drawdown": ("(prices)", "Last (current) drawdown from all-time high."),
    "max_drawdown": ("(prices)", "Maximum drawdown from a price series."),
    "mean_return": ("(returns)", "Mean return."),
    "omega_ratio": ("(returns, threshold=0.0)", "Omega ratio: gains / losses above/below threshold."),
    "pain_ratio": ("(prices, rfr=0.0)", "Pain ratio: excess return / ulcer index."),
    "profit_factor": ("(returns)", "Profit factor: gross profits / gross losses."),
    "recovery_factor": ("(prices)", "Recovery factor: total return / max drawdown."),
    "returns": ("(prices)", "Compute simple returns from prices."),
    "sharpe_ratio": ("(returns, risk_free_rate=0.0)", "Sharpe ratio: (mean return - rfr) / volatility."),
    "skewness": ("(returns)", "Sample skewness (adjusted Fisher-Pearson)."),
    "sortino_ratio": ("(returns, risk_free_rate=0.0)", "Sortino ratio with correct TDD (divides by N, not n_neg)."),
    "tracking_error": ("(returns, benchmark)", "Tracking error vs benchmark."),
    "treynor_ratio": ("(returns, benchmark, rfr=0.0)", "Treynor ratio: excess return / beta."),
    "ulcer_index": ("(prices)", "Ulcer index: sqrt(mean of squared drawdowns)."),
    "upside_capture": ("(returns, benchmark)", "Upside capture ratio."),
    "value_at_risk": ("(returns, confidence=0.95)", "Historical Value at Risk."),
    "volatility": ("(returns)", "Volatility (sample standard deviation)."),
    "win_rate": ("(returns)", "Win rate: fraction of positive returns."),
}
MC_STATS = {
    "antithetic_estimator": ("(normal, antithetic)", "Antithetic estimator: average paired normal/antithetic samples."
                             "\n\nReturns (averaged_values, variance_reduction_pct)."),
    "confidence_interval_95": ("(values)", "95% confidence interval: (lower, upper)."),
    "control_variate_adjust": ("(target, control, expected_control)", "Control variate adjustment: reduces MC "
                               "variance using a correlated control.\n\nReturns (adjusted_values, beta, r_squared)."),
    "cornish_fisher_var": ("(confidence, mean, std, skewness, kurtosis)",
                           "Cornish-Fisher adjusted VaR.\n\nReturns loss amount (positive = loss) adjusted for fat "
                           "tails."),
    "cornish_fisher_z": ("(z_normal, skewness, kurtosis)", "Cornish-Fisher z-score adjustment for non-normality."),
    "effective_sample_size": ("(values)", "Effective sample size (autocorrelation-aware)."),
    "mc_mean": ("(values)", "Sample mean."),
    "moment_match": ("(values, target_mean, target_std)", "Moment-match a sample to target mean and standard deviation."),
    "normal_quantile": ("(p)", "Normal quantile (inverse CDF)."),
    "percentile_summary": ("(values)", "Full distributional summary: percentiles, robust stats, shape.\n\nReturns a "
                           "Python dict with 19 keys: count, min, p01..p99, max, mean, std,\niqr, mad, skewness, "
                           "kurtosis, cv."),
    "prob_above": ("(values, threshold)", "Fraction of samples strictly above threshold."),
    "prob_below": ("(values, threshold)", "Fraction of samples strictly below threshold."),
    "quantile": ("(sorted, p)", "Quantile with linear interpolation (input must be sorted)."),
    "running_mean": ("(values)", "Running mean over the sample (convergence diagnostic)."),
    "running_stderr": ("(values)", "Running standard error over the sample."),
    "sample_std": ("(values)", "Sample standard deviation (Bessel-corrected)."),
    "standard_error": ("(values)", "Standard error of the mean."),
}
CALIBRATION = {
    "calibrate_gbm": ("(prices, observe_interval, blocks_per_year=...)",
                      "Calibrate GBM parameters from a historical price series.\n\nArgs:\n"
                      "    prices: List of historical prices (at least 3 values).\n"
                      "    observe_interval: Blocks between observations (e.g. 100).\n"
                      "    blocks_per_year: Blocks per year (default: 2_628_000; assuming 1 block per 12 seconds).\n"
                      "\nReturns:\n    CalibrationParams with 16 fields."),
    "hurst_exponent": ("(returns)", "Hurst exponent via R/S analysis.\n\nReturns 0.5 for random walk, <0.5 "
                       "mean-reverting, >0.5 trending."),
    "jarque_bera": ("(n, skewness, kurtosis)", "Jarque-Bera normality test statistic.\n\nJB < 5.991 => normal at 5% "
                    "significance."),
    "log_returns": ("(prices)", "Compute log returns from a price series."),
}
SUBMODULES = [(rm, RISK_METRICS), (mc, MC_STATS), (cal, CALIBRATION)]
EVERY_FUNCTION = [(module, name) for module, table in SUBMODULES for name in table]
SIGNATURES = [(module, name, *table[name]) for module, table in SUBMODULES for name in table]
PARAMS_FIELDS = ["drift_annual", "volatility_annual", "drift_per_obs", "volatility_per_obs", "skewness", "kurtosis",
                 "hurst_exponent", "jarque_bera", "is_normal", "last_price", "first_price", "num_observations",
                 "annualization_factor", "historical_return_pct", "historical_max_dd_pct", "historical_sharpe"]
SUMMARY_KEYS = ["count", "min", "p01", "p05", "p10", "p25", "p50", "p75", "p90", "p95", "p99", "max", "mean", "std",
                "iqr", "mad", "skewness", "kurtosis", "cv"]


def test_all_lists_each_submodule_in_registration_order():
    assert rm.__all__ == sorted(RISK_METRICS) == list(RISK_METRICS)
    assert len(rm.__all__) == 27
    assert mc.__all__ == list(MC_STATS)
    assert len(mc.__all__) == 17
    assert cal.__all__ == ["CalibrationParams", "calibrate_gbm", "hurst_exponent", "jarque_bera", "log_returns"]
    for module, _ in SUBMODULES:
        assert module.__doc__ == ""
        assert all(getattr(module, name) is not None for name in module.__all__)


@pytest.mark.parametrize("module, name, signature, doc", SIGNATURES, ids=[s[1] for s in SIGNATURES])
def test_text_signature_and_doc(module, name, signature, doc):
    function = getattr(module, name)
    assert function.__name__ == name
    assert function.__text_signature__ == signature
    assert function.__doc__ == doc
    assert function.__self__ is module


def test_calibration_params_class():
    cls = cal.CalibrationParams
    assert (cls.__module__, cls.__qualname__) == ("corvane.calibration", "CalibrationParams")
    assert cls.__doc__ == "GBM calibration result with 16 fields."
    properties = [k for k, v in vars(cls).items() if inspect.isdatadescriptor(v) and not k.startswith("__")]
    assert properties == PARAMS_FIELDS
    assert all(getattr(cls, k).__doc__ is None for k in PARAMS_FIELDS)
    with pytest.raises(TypeError, match="^cannot create 'corvane.calibration.CalibrationParams' instances$"):
        cls()
    params = cal.calibrate_gbm([100.0, 101.0, 99.0], 100)
    with pytest.raises(AttributeError):
        params.drift_annual = 0.0
    with pytest.raises(AttributeError):
        params.anything = 1
    assert params.drift_annual == cal.calibrate_gbm([100.0, 101.0, 99.0], 100).drift_annual
    assert type(params.is_normal) is bool and type(params.num_observations) is int


# --- Values ------------------------------------------------------------------------------------------

def same(actual, expected):
    """Equality that takes NaN as equal to NaN and keeps the sign of zero, through lists, tuples, dicts."""
    if isinstance(expected, float):
        return type(actual) is float and (math.isnan(expected) and math.isnan(actual)
                                          or actual == expected and math.copysign(1, actual) == math.copysign(1, expected))
    if isinstance(expected, (list, tuple)):
        return type(actual) is type(expected) and len(actual) == len(expected) and all(
            same(a, e) for a, e in zip(actual, expected))
    if isinstance(expected, dict):
        return list(actual) == list(expected) and all(same(actual[k], expected[k]) for k in expected)
    return type(actual) is type(expected) and actual == expected


def summary(count, *floats):
    return dict(zip(SUMMARY_KEYS, [count, *floats]))


Z975 = 1.9603949169253396
VALUE_CASES = [
    ("max_drawdown rises again", lambda: rm.max_drawdown([100.0, 50.0, 100.0]), 0.5),
    ("max_drawdown empty", lambda: rm.max_drawdown([]), 0.0),
    ("max_drawdown never above 0", lambda: rm.max_drawdown([-1.0, 0.0]), 0.0),
    ("max_drawdown skips NaN", lambda: rm.max_drawdown([100.0, NAN, 80.0]), 0.2),
    ("ulcer_index empty", lambda: rm.ulcer_index([]), 0.0),
    ("ulcer_index one fall", lambda: rm.ulcer_index([100.0, 50.0]), 35.35533905932738),
    ("ulcer_index NaN after a peak", lambda: rm.ulcer_index([100.0, NAN, 80.0]), NAN),
    ("returns skip a zero price", lambda: rm.returns([1.0, 0.0, 2.0, 4.0]), [-1.0, 1.0]),
    ("normal_quantile 0", lambda: mc.normal_quantile(0.0), -INF),
    ("normal_quantile 1", lambda: mc.normal_quantile(1.0), INF),
    ("normal_quantile 0.5", lambda: mc.normal_quantile(0.5), 0.0),
    ("normal_quantile 0.975", lambda: mc.normal_quantile(0.975), Z975),
    # the lower tail takes q = p itself: the exact negative is at 1 - 0.975, which is not 0.025 in binary
    ("normal_quantile 1 - 0.975", lambda: mc.normal_quantile(1 - 0.975), -Z975),
    ("normal_quantile NaN", lambda: mc.normal_quantile(NAN), NAN),
    ("cornish_fisher_z normal", lambda: mc.cornish_fisher_z(1.2345, 0.0, 0.0), 1.2345),
    ("cornish_fisher_var normal", lambda: mc.cornish_fisher_var(0.95, 0.0, 1.0, 0.0, 0.0), 1.645211440143815),
    ("quantile median", lambda: mc.quantile([1.0, 2.0, 3.0, 4.0], 0.5), 2.5),
    ("quantile empty", lambda: mc.quantile([], 0.5), NAN),
    ("quantile p above 1", lambda: mc.quantile([1.0], 1.5), NAN),
    ("quantile one value", lambda: mc.quantile([7.0], 0.3), 7.0),
    ("percentile_summary empty", lambda: mc.percentile_summary([]), summary(0, *[NAN] * 18)),
    ("percentile_summary one", lambda: mc.percentile_summary([5.0]),
     summary(1, *[5.0] * 12, NAN, 0.0, 0.0, NAN, NAN, NAN)),
    ("percentile_summary drops non-finite", lambda: mc.percentile_summary([NAN, 5.0, INF, -INF]),
     summary(1, *[5.0] * 12, NAN, 0.0, 0.0, NAN, NAN, NAN)),
    ("running_stderr", lambda: mc.running_stderr([1.0, 2.0, 3.0]), [NAN, 0.5, 0.5773502691896258]),
    ("running_mean empty", lambda: mc.running_mean([]), []),
    ("confidence_interval_95 one value", lambda: mc.confidence_interval_95([3.0]), (NAN, NAN)),
    ("antithetic_estimator empty", lambda: mc.antithetic_estimator([], []), ([], 0.0)),
    ("antithetic_estimator lengths 5 and 3", lambda: mc.antithetic_estimator([1.0, 2.0, 3.0, 9.0, 9.0],
                                                                             [3.0, 2.0, 1.0]), ([2.0, 2.0, 2.0], 100.0)),
    ("control_variate_adjust two pairs", lambda: mc.control_variate_adjust([1.0, 2.0, 3.0], [5.0, 6.0], 5.5),
     ([1.0, 2.0, 3.0], 0.0, 0.0)),
    ("prob_above", lambda: mc.prob_above([1.0, 2.0, 3.0], 2.0), 1 / 3),
    ("prob_below", lambda: mc.prob_below([1.0, 2.0, 3.0], 2.0), 1 / 3),
    ("jarque_bera zero", lambda: cal.jarque_bera(100, 0.0, 0.0), 0.0),
    ("jarque_bera 60", lambda: cal.jarque_bera(60, 1.0, 2.0), 20.0),
    ("jarque_bera numpy count", lambda: cal.jarque_bera(np.int64(60), 1.0, 2.0), 20.0),
    ("log_returns skip a zero price", lambda: cal.log_returns([1.0, 2.0, 0.0, 4.0, 8.0]), [math.log(2), math.log(2)]),
    ("hurst_exponent short", lambda: cal.hurst_exponent([0.1, -0.2, 0.3]), 0.5),
]


@pytest.mark.parametrize("call, expected", [c[1:] for c in VALUE_CASES], ids=[c[0] for c in VALUE_CASES])
def test_values(call, expected):
    actual = call()
    assert same(actual, expected), f"{actual!r} != {expected!r}"


def test_normal_quantile_is_symmetric_to_rounding():
    assert abs(mc.normal_quantile(0.025) + Z975) <= 2 * math.ulp(Z975)


def test_cvar_by_position_default_and_keyword_agree():
    r = [0.01, -0.02, 0.03, -0.05, 0.002, -0.01, 0.04, -0.03, 0.0, 0.015] * 3
    values = {rm.cvar(r), rm.cvar(r, 0.95), rm.cvar(returns=r, confidence=0.95), rm.cvar(r, confidence=0.95)}
    assert len(values) == 1
    # the three smallest of 30 (k = floor(30 * 0.05) = 1, so the smallest alone)
    assert values == {0.05}
    assert rm.value_at_risk(r) == 0.05


def test_calibrate_gbm_defaults_and_short_series():
    prices = [100.0 * 1.01 ** i for i in range(10)]
    params = cal.calibrate_gbm(prices, 100)
    assert params.annualization_factor == 26280.0
    assert params.hurst_exponent == 0.5
    assert params.num_observations == 9
    assert (params.first_price, params.last_price) == (100.0, prices[-1])
    assert cal.calibrate_gbm(prices, observe_interval=100, blocks_per_year=2628000.0).drift_annual == params.drift_annual
    empty = cal.calibrate_gbm([], 0)
    assert empty.num_observations == 0 and empty.annualization_factor == INF
    assert (empty.first_price, empty.last_price, empty.historical_max_dd_pct) == (0.0, 0.0, 0.0)
    assert math.isnan(empty.drift_per_obs) and math.isnan(empty.jarque_bera) and empty.is_normal is False


def reference_hurst(values):
    """Rescaled-range analysis in numpy (sizes 10, 20, 40, 80, 160 below n, chunks of w from the start,
    a chunk without spread skipped), in exact arithmetic's sense: for the series below no rounding decides
    whether a chunk has spread."""
    x, points = np.asarray(values, dtype=float), []
    for w in [w for w in (10, 20, 40, 80, 160) if w < len(x)]:
        rs = []
        for chunk in x[:len(x) // w * w].reshape(-1, w):
            y = np.cumsum(chunk - chunk.mean())
            s = chunk.std(ddof=1)
            if s > 0:
                rs.append((y.max() - y.min()) / s)
        if rs:
            points.append((math.log(w), math.log(np.mean(rs))))
    if len(points) < 2:
        return 0.5
    return float(min(1.0, max(0.0, np.polyfit(*zip(*points), 1)[0])))


STEADY_PRICES = [100.0 * 1.01 ** i for i in range(200)]


@pytest.mark.parametrize("what, returns, expected", [
    # A constant series gives 0.5, whatever its scale.
    ("0.01", [0.01] * 50, 0.5),
    ("1.0", [1.0] * 50, 0.5),
    ("1e-300", [1e-300] * 50, 0.5),
    ("1e300", [1e300] * 50, 0.5),
    # The log returns of a price growing by 1 % a step are ln 1.01 each, up to rounding.
    ("geometric prices", cal.log_returns(STEADY_PRICES), 0.5),
    ("geometric prices, numpy's log returns", list(np.diff(np.log(STEADY_PRICES))), 0.5),
    # A small spread that is no rounding still counts, at any scale.
    ("small spread", [0.01 * (1 + 1e-4 * math.sin(0.7 * i)) for i in range(100)],
     reference_hurst([math.sin(0.7 * i) for i in range(100)])),
    ("small spread near 1e300", [1e300 * (1 + 1e-4 * math.sin(0.7 * i)) for i in range(100)],
     reference_hurst([math.sin(0.7 * i) for i in range(100)])),
])
def test_hurst_exponent_of_constant_and_near_constant_series(what, returns, expected):
    assert cal.hurst_exponent(returns) == pytest.approx(expected, abs=1e-6), what


def test_calibrate_gbm_of_a_steady_price_path_has_a_random_walk_hurst_exponent():
    assert cal.calibrate_gbm(STEADY_PRICES, 100).hurst_exponent == 0.5


def params_with(prices, interval):
    return cal.calibrate_gbm(prices, interval)


# The text against the instance's own fields (the fixed example of the format is a C++ test:
# src/python/stats_functions_test.cc, since instances come only from calibrate_gbm).
REPR_CASES = [
    ("finite", lambda: params_with([100.0 * math.exp(0.001 * math.sin(i)) for i in range(100)], 100)),
    ("NaN jarque_bera", lambda: params_with([100.0, 101.0], 100)),
    ("infinite factor", lambda: params_with([100.0, 101.0, 99.0, 100.5], 0)),
]


def expected_repr(p):
    def fixed(x, digits):
        if math.isnan(x):
            return "NaN"
        if math.isinf(x):
            return "inf" if x > 0 else "-inf"
        return f"{x:.{digits}f}"

    return (f"CalibrationParams(drift={fixed(p.drift_annual, 4)}, vol={fixed(p.volatility_annual, 4)}, "
            f"hurst={fixed(p.hurst_exponent, 3)}, is_normal={'true' if p.is_normal else 'false'}, "
            f"n={p.num_observations})")


@pytest.mark.parametrize("make", [c[1] for c in REPR_CASES], ids=[c[0] for c in REPR_CASES])
def test_calibration_params_repr(make):
    params = make()
    assert repr(params) == str(params) == expected_repr(params)


def test_calibration_params_repr_texts():
    nan_jb = params_with([100.0, 101.0], 100)
    assert math.isnan(nan_jb.jarque_bera)
    assert "is_normal=false" in repr(nan_jb)
    # an interval of 0 makes every annualised field infinite
    assert repr(params_with([100.0, 101.0, 99.0, 100.5, 100.2], 0)) == (
        "CalibrationParams(drift=inf, vol=inf, hurst=0.500, is_normal=true, n=4)")
    # a constant fall of e^-5 per observation over 10^308 observations a year
    falling = cal.calibrate_gbm([1e6 * math.exp(-5 * i) for i in range(6)], 1, 1e308)
    assert repr(falling) == "CalibrationParams(drift=-inf, vol=0.0000, hurst=0.500, is_normal=false, n=5)"
    # no variance and an infinite factor: 0 * inf
    flat = params_with([100.0, 100.0, 100.0, 100.0], 0)
    assert repr(flat) == "CalibrationParams(drift=NaN, vol=NaN, hurst=0.500, is_normal=false, n=3)"


# --- Conversion and errors ---------------------------------------------------------------------------

def raised(call):
    with pytest.raises(Exception) as info:
        call()
    return info.value


ERROR_CASES = [
    ("None for a float", lambda: rm.cvar([0.1], None), TypeError,
     "argument 'confidence': must be real number, not NoneType"),
    ("str as a series", lambda: rm.volatility("abc"), TypeError,
     "argument 'returns': a str is not taken as a sequence of items"),
    ("dict as a series", lambda: rm.volatility({1: 2.0}), TypeError,
     "argument 'returns': 'dict' object cannot be converted to 'Sequence'"),
    ("set as a series", lambda: rm.volatility({1.0}), TypeError,
     "argument 'returns': 'set' object cannot be converted to 'Sequence'"),
    ("generator as a series", lambda: rm.volatility(x for x in [1.0]), TypeError,
     "argument 'returns': 'generator' object cannot be converted to 'Sequence'"),
    ("number as a series", lambda: rm.volatility(1.0), TypeError,
     "argument 'returns': 'float' object cannot be converted to 'Sequence'"),
    ("bad item of the second series", lambda: rm.beta([1.0, 2.0], [0.5, "x"]), TypeError,
     "argument 'benchmark': must be real number, not str"),
    ("None item", lambda: mc.mc_mean([1.0, None]), TypeError, "argument 'values': must be real number, not NoneType"),
    ("int too large for a float", lambda: mc.mc_mean([10 ** 400]), OverflowError,
     "argument 'values': int too large to convert to float"),
    ("negative count", lambda: cal.jarque_bera(-1, 0.0, 0.0), OverflowError,
     "argument 'n': can't convert negative int to unsigned"),
    ("count of 2^64", lambda: cal.jarque_bera(2 ** 64, 0.0, 0.0), OverflowError,
     "argument 'n': int too big to convert"),
    ("float count", lambda: cal.jarque_bera(1.5, 0.0, 0.0), TypeError,
     "argument 'n': 'float' object cannot be interpreted as an integer"),
    ("str count", lambda: cal.calibrate_gbm([1.0], "100"), TypeError,
     "argument 'observe_interval': 'str' object cannot be interpreted as an integer"),
    ("too many arguments", lambda: rm.cvar([1.0], 0.9, 3), TypeError,
     "cvar() takes from 1 to 2 positional arguments but 3 were given"),
    ("unknown keyword", lambda: rm.cvar([1.0], level=0.9), TypeError, "cvar() got an unexpected keyword argument 'level'"),
    ("given twice", lambda: rm.cvar([1.0], returns=[1.0]), TypeError,
     "cvar() got multiple values for argument 'returns'"),
    ("missing", lambda: mc.prob_above([1.0]), TypeError, "prob_above() missing 1 required positional argument: 'threshold'"),
    ("missing all", lambda: mc.cornish_fisher_var(), TypeError,
     "cornish_fisher_var() missing 5 required positional arguments: 'confidence', 'mean', 'std', 'skewness', and "
     "'kurtosis'"),
    ("one parameter", lambda: rm.win_rate([1.0], [2.0]), TypeError,
     "win_rate() takes 1 positional argument but 2 were given"),
]


@pytest.mark.parametrize("call, kind, message", [c[1:] for c in ERROR_CASES], ids=[c[0] for c in ERROR_CASES])
def test_conversion_errors(call, kind, message):
    error = raised(call)
    assert type(error) is kind
    assert str(error) == message


def test_prefixed_error_keeps_the_underlying_error_as_cause():
    error = raised(lambda: rm.cvar([0.1], None))
    assert type(error.__cause__) is TypeError
    assert str(error.__cause__) == "must be real number, not NoneType"


class Loud:
    """An item that records its conversion."""

    def __init__(self, log, value):
        self.log, self.value = log, value

    def __float__(self):
        self.log.append(self.value)
        return self.value


def test_binding_fails_before_any_conversion():
    log = []
    for call in (lambda: rm.beta([Loud(log, 1.0)], [Loud(log, 2.0)], [3.0]),
                 lambda: rm.beta([Loud(log, 1.0)], bench=[Loud(log, 2.0)]),
                 lambda: rm.beta(returns=[Loud(log, 1.0)])):
        assert type(raised(call)) is TypeError
    assert log == []


def test_arguments_convert_in_parameter_order_and_the_first_failure_stops():
    log = []
    error = raised(lambda: rm.treynor_ratio(benchmark=[Loud(log, 2.0), "x"], rfr=Loud(log, 0.5),
                                            returns=[Loud(log, 1.0)]))
    assert str(error) == "argument 'benchmark': must be real number, not str"
    assert log == [1.0, 2.0]  # returns, then benchmark up to its bad item; rfr never converted


def test_none_is_converted_never_replaced_by_the_default():
    for call in (lambda: rm.annualized_return([0.1], None), lambda: rm.sharpe_ratio([0.1, 0.2], risk_free_rate=None),
                 lambda: cal.calibrate_gbm([1.0, 2.0], 100, None)):
        assert type(raised(call)) is TypeError


class Sequenceish:
    """A sequence by the interpreter's check, iterated through __getitem__."""

    def __init__(self, items):
        self.items = items

    def __getitem__(self, i):
        return self.items[i]

    def __len__(self):
        return len(self.items)


class Doubling(np.ndarray):
    """An array subclass whose items are not its buffer's elements: it must be read by iterating."""

    def __iter__(self):
        return iter([2.0 * float(x) for x in np.asarray(self)])


SERIES_FORMS = [
    ("list", lambda v: list(v)),
    ("tuple", lambda v: tuple(v)),
    ("ints", lambda v: [int(x) for x in v]),
    ("range", lambda v: range(int(v[0]), int(v[0]) + len(v))),
    ("numpy float64", lambda v: np.array(v, dtype=np.float64)),
    ("numpy strided", lambda v: np.repeat(np.array(v, dtype=np.float64), 2)[::2]),
    ("numpy reversed twice", lambda v: np.array(v[::-1], dtype=np.float64)[::-1]),
    ("numpy big-endian", lambda v: np.array(v, dtype=">f8")),
    ("numpy int64", lambda v: np.array(v, dtype=np.int64)),
    ("numpy float32", lambda v: np.array(v, dtype=np.float32)),
    ("array.array", lambda v: array.array("d", v)),
    ("memoryview", lambda v: memoryview(array.array("d", v))),
    ("numpy scalars in a list", lambda v: [np.float64(x) for x in v]),
    ("sequence by __getitem__", lambda v: Sequenceish(list(v))),
]


@pytest.mark.parametrize("form", [f[1] for f in SERIES_FORMS], ids=[f[0] for f in SERIES_FORMS])
def test_every_sequence_of_numbers_is_accepted_with_the_same_values(form):
    values = [3.0, 4.0, 5.0, 6.0, 7.0, 8.0]
    assert rm.returns(form(values)) == rm.returns(values)
    assert mc.running_mean(form(values)) == mc.running_mean(values)


def test_a_buffer_is_read_only_where_its_items_are_its_elements():
    base = np.array([1.0, 2.0, 4.0])
    assert mc.mc_mean(base.view(Doubling)) == mc.mc_mean([2.0, 4.0, 8.0])
    assert mc.mc_mean(base) == mc.mc_mean([1.0, 2.0, 4.0])
    # a two-dimensional array is a sequence of rows; a row is no number
    assert str(raised(lambda: mc.mc_mean(np.ones((2, 2))))).startswith("argument 'values': ")


def test_a_refused_call_leaves_the_inputs_as_they_were():
    r = [0.3, -0.1, 0.2, NAN, -0.4]
    a = np.array(r)
    rm.value_at_risk(r)
    rm.cvar(a, 0.5)
    assert same(r, [0.3, -0.1, 0.2, NAN, -0.4]) and same(a.tolist(), r)
    raised(lambda: rm.beta(r, [0.5, "x"]))
    assert same(r, [0.3, -0.1, 0.2, NAN, -0.4])


def test_an_item_that_changes_the_list_while_converting():
    items = []

    class Shrinks:
        def __float__(self):
            items.clear()
            return 1.0

    items.extend([Shrinks(), 2.0, 3.0])
    assert mc.running_mean(items) == [1.0]


def test_a_sequence_longer_than_memory_fails_at_once():
    with pytest.raises(MemoryError):
        mc.mc_mean(range(10 ** 12))


class Interrupted(Exception):
    pass


def test_a_long_conversion_notices_signals():
    def interrupt(signum, frame):
        raise Interrupted

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        started = time.monotonic()
        with pytest.raises(Interrupted):
            mc.mc_mean(range(10 ** 8))  # a range's iterator runs no Python code
        assert time.monotonic() - started < 0.5
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


# Degenerate input gives the value each statistic states for it, never an exception.
EMPTY = []
DEGENERATE_CASES = [
    (rm.annualized_return, (EMPTY,), NAN), (rm.beta, (EMPTY, EMPTY), NAN), (rm.calmar_ratio, (EMPTY,), NAN),
    (rm.correlation, (EMPTY, EMPTY), NAN), (rm.cvar, (EMPTY,), NAN), (rm.downside_capture, (EMPTY, EMPTY), 0.0),
    (rm.excess_return, (EMPTY, EMPTY), NAN), (rm.information_ratio, (EMPTY, EMPTY), NAN),
    (rm.kurtosis, (EMPTY,), NAN), (rm.last_drawdown, (EMPTY,), 0.0), (rm.mean_return, (EMPTY,), NAN),
    (rm.omega_ratio, (EMPTY,), 0.0), (rm.pain_ratio, (EMPTY,), 0.0), (rm.profit_factor, (EMPTY,), 0.0),
    (rm.recovery_factor, (EMPTY,), 0.0), (rm.returns, (EMPTY,), []), (rm.sharpe_ratio, (EMPTY,), NAN),
    (rm.skewness, (EMPTY,), NAN), (rm.sortino_ratio, (EMPTY,), NAN), (rm.tracking_error, (EMPTY, EMPTY), NAN),
    (rm.treynor_ratio, (EMPTY, EMPTY), NAN), (rm.upside_capture, (EMPTY, EMPTY), 0.0),
    (rm.value_at_risk, (EMPTY,), NAN), (rm.volatility, (EMPTY,), NAN), (rm.win_rate, (EMPTY,), 0.0),
    (mc.control_variate_adjust, (EMPTY, EMPTY, 1.0), ([], 0.0, 0.0)), (mc.effective_sample_size, (EMPTY,), 0.0),
    (mc.mc_mean, (EMPTY,), NAN), (mc.moment_match, (EMPTY, 1.0, 2.0), []), (mc.prob_above, (EMPTY, 0.0), NAN),
    (mc.prob_below, (EMPTY, 0.0), NAN), (mc.running_stderr, (EMPTY,), []), (mc.sample_std, (EMPTY,), NAN),
    (mc.standard_error, (EMPTY,), NAN), (mc.confidence_interval_95, (EMPTY,), (NAN, NAN)),
    (cal.hurst_exponent, (EMPTY,), 0.5), (cal.log_returns, (EMPTY,), []),
    # zero variance
    (rm.volatility, ([2.0] * 5,), 0.0), (rm.sharpe_ratio, ([2.0] * 5,), NAN), (rm.skewness, ([2.0] * 5,), NAN),
    (rm.beta, ([1.0, 2.0], [3.0, 3.0]), NAN), (rm.correlation, ([1.0, 2.0], [3.0, 3.0]), NAN),
    (mc.moment_match, ([2.0] * 3, 1.0, 5.0), [1.0, 1.0, 1.0]), (mc.confidence_interval_95, ([2.0] * 3,), (2.0, 2.0)),
    (mc.effective_sample_size, ([2.0] * 5,), 5.0), (mc.control_variate_adjust, ([1.0, 2.0, 3.0], [4.0] * 3, 4.0),
                                                    ([1.0, 2.0, 3.0], 0.0, 0.0)),
    # unequal lengths: paired parts use the common length
    (rm.tracking_error, ([1.0, 2.0, 3.0], [1.0, 2.0]), 0.0), (rm.upside_capture, ([2.0, 4.0, 9.0], [1.0, 2.0]), 2.0),
    (mc.moment_match, ([7.0], 0.0, 1.0), [7.0]),
]


@pytest.mark.parametrize("function, args, expected", DEGENERATE_CASES,
                         ids=[f"{c[0].__name__}-{i}" for i, c in enumerate(DEGENERATE_CASES)])
def test_degenerate_input_never_raises(function, args, expected):
    actual = function(*args)
    assert same(actual, expected), f"{actual!r} != {expected!r}"


# --- Oracles -----------------------------------------------------------------------------------------

def seeded(kind, n, seed):
    rng = np.random.default_rng(seed)
    if kind == "normal":
        return rng.normal(0.001, 0.02, n)
    if kind == "heavy":
        return rng.standard_t(3, n) * 0.01
    values = rng.normal(0.0, 0.02, n)
    if n:
        spots = rng.choice(n, size=max(1, n // 50), replace=True)
        values[spots] = rng.choice([NAN, INF, -INF], size=len(spots))
    return values


SERIES = [(kind, n) for kind in ("normal", "heavy", "non-finite") for n in (0, 1, 2, 3, 4, 5, 20, 100, 10_000)]


def close(actual, expected, rtol=1e-12, atol=0.0):
    if math.isnan(expected) or math.isinf(expected):
        return same(actual, float(expected))
    return math.isclose(actual, expected, rel_tol=rtol, abs_tol=atol)


def quiet(function, *args, **kwargs):
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        return float(function(*args, **kwargs))


@pytest.mark.parametrize("kind, n", SERIES, ids=[f"{k}-{n}" for k, n in SERIES])
def test_against_numpy_and_scipy(kind, n):
    x = seeded(kind, n, seed=n + len(kind))
    values = x.tolist()
    assert close(rm.volatility(values), quiet(np.std, x, ddof=1) if n >= 2 else NAN)
    assert close(mc.sample_std(values), quiet(np.std, x, ddof=1) if n >= 2 else NAN)
    assert close(mc.standard_error(values), quiet(scipy.stats.sem, x) if n >= 2 else NAN)
    # the adjusted estimators are defined from 3 (skewness) and 4 (kurtosis) values on
    assert close(rm.skewness(values), quiet(scipy.stats.skew, x, bias=False) if n >= 3 else NAN, rtol=1e-9)
    assert close(rm.kurtosis(values), quiet(scipy.stats.kurtosis, x, bias=False) if n >= 4 else NAN, rtol=1e-9)
    finite = np.sort(x[np.isfinite(x)])
    for p in (0.0, 0.01, 0.25, 0.5, 0.9, 0.99, 1.0):
        expected = quiet(np.quantile, finite, p, method="linear") if len(finite) else NAN
        assert close(mc.quantile(finite.tolist(), p), expected, rtol=1e-12, atol=1e-300)
    prices = 100.0 * np.exp(np.cumsum(np.nan_to_num(x, nan=0.0, posinf=0.0, neginf=0.0)))
    expected_log = np.log(prices[1:] / prices[:-1]) if n >= 2 else np.array([])
    np.testing.assert_allclose(cal.log_returns(prices.tolist()), expected_log, rtol=1e-13, atol=1e-17)


def test_normal_quantile_against_scipy():
    for p in np.linspace(0.0005, 0.9995, 1999):
        assert abs(mc.normal_quantile(float(p)) - scipy.stats.norm.ppf(p)) < 4.5e-4


SERIES_PARAMETERS = {"returns", "benchmark", "prices", "a", "b", "normal", "antithetic", "values", "target",
                     "control", "sorted"}
SCALARS = {"periods_per_year": 252.0, "confidence": 0.9, "threshold": 0.001, "rfr": 0.0005, "risk_free_rate": 0.0002,
           "expected_control": 0.01, "target_mean": 1.5, "target_std": 0.3, "mean": 0.01, "std": 0.2,
           "skewness": -0.4, "kurtosis": 1.7, "z_normal": -1.3, "p": 0.3, "observe_interval": 100, "n": 61}


def flatten(result):
    if isinstance(result, bool):
        return [1.0 if result else 0.0]
    if isinstance(result, (int, float)):
        return [float(result)]
    if isinstance(result, (list, tuple)):
        return [v for item in result for v in flatten(item)]
    if isinstance(result, dict):
        assert list(result) == SUMMARY_KEYS
        return [v for item in result.values() for v in flatten(item)]
    assert isinstance(result, cal.CalibrationParams)
    return [v for field in PARAMS_FIELDS for v in flatten(getattr(result, field))]


def as_bytes(values):
    return struct.pack(f"={len(values)}d", *values)


def component_cases():
    for kind, n in SERIES:
        x = seeded(kind, n, seed=7 * n + 1)
        y = seeded(kind, max(n - 1, 0), seed=7 * n + 2)  # a second series one shorter
        if kind == "heavy":
            x, y = np.abs(x) + 1.0, np.abs(y) + 1.0  # price-like, positive
        yield f"{kind}-{n}", x, y


COMPONENT_CASES = list(component_cases())


@pytest.mark.parametrize("module, name", EVERY_FUNCTION, ids=[n for _, n in EVERY_FUNCTION])
def test_each_function_returns_the_statistics_components_own_result_bit_for_bit(module, name):
    function = getattr(module, name)
    parameters = list(inspect.signature(function).parameters)
    for label, x, y in COMPONENT_CASES:
        if n_too_big_for_quadratic(name, len(x)):
            continue
        series_given = [x, y]
        python_args, probe_args = [], []
        for parameter in parameters:
            if parameter in SERIES_PARAMETERS:
                s = series_given.pop(0) if series_given else x
                python_args.append(s.tolist())
                probe_args.append(s.tobytes())
            elif parameter == "blocks_per_year":
                continue  # the default, checked through the probe's explicit value
            else:
                python_args.append(SCALARS[parameter])
                probe_args.append(SCALARS[parameter])
        if name == "calibrate_gbm":
            probe_args.append(2628000.0)
        expected = direct(name, *probe_args)
        for form in (list, np.array):
            args = [form(a) if isinstance(a, list) else a for a in python_args]
            assert as_bytes(flatten(function(*args))) == expected, f"{name} on {label} given as {form.__name__}"


def n_too_big_for_quadratic(name, n):
    # running_stderr recomputes every prefix: 10^4 values are 10^8 steps, enough for the smaller series
    return name == "running_stderr" and n > 100
