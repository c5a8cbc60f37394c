"""numpy/scipy reference values for the statistics of src/stats.

Draws seeded series (normal, heavy-tailed, with NaN and infinities sprinkled in, lengths 0 to
10^4) and writes them with the values numpy and scipy compute for them. src/stats/oracle_test.cc
reads the file and compares. Run by the build of the stats tests:

    stats_reference.py OUTPUT

File format, one item a line:
    case NAME
    series KEY N v1 ... vN
    expect KEY VALUE TOLERANCE        (|ours - VALUE| <= TOLERANCE, or both NaN)
    expect_vec KEY abs|rel TOLERANCE N v1 ... vN   (per element; rel: TOLERANCE * |VALUE|)
    end
Floats are written with repr(), so they read back exactly ("nan", "inf", "-inf" included).
"""
import sys
import warnings

import numpy as np
import scipy.stats as st

RTOL = 1e-12
SKEW_ATOL = 1e-10  # sums of cubes and fourth powers cancel near 0: compare on an absolute scale
LENGTHS = [0, 1, 2, 3, 4, 5, 7, 10, 31, 100, 1000, 10000]
CONFIDENCES = [0.95, 0.99, 0.9, 0.5, 0.0, 1.0, 1.5]
QUANTILE_LEVELS = [0.0, 0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99, 1.0]


def f(x):
    return repr(float(x))


class Writer:
    def __init__(self):
        self.lines = []

    def case(self, name):
        self.lines.append(f"case {name}")

    def series(self, key, values):
        self.lines.append(f"series {key} {len(values)} " + " ".join(f(v) for v in values))

    def expect(self, key, value, tol):
        self.lines.append(f"expect {key} {f(value)} {f(tol)}")

    def expect_vec(self, key, values, mode, tol):
        self.lines.append(f"expect_vec {key} {mode} {f(tol)} {len(values)} " + " ".join(f(v) for v in values))

    def end(self):
        self.lines.append("end")


def tol(value, scale=None):
    """Relative tolerance around `value`, or around `scale` when the value may cancel to near 0."""
    s = abs(value) if scale is None else scale
    return RTOL * s if np.isfinite(s) else 0.0


def sprinkle(rng, x):
    x = x.copy()
    if len(x) == 0:
        return x
    for special in (np.nan, np.inf, -np.inf):
        for i in rng.integers(0, len(x), size=max(1, len(x) // 50)):
            x[i] = special
    return x


def draw(rng, kind, n):
    if kind == "normal":
        return rng.normal(0.0005, 0.01, n)
    if kind == "heavy":
        return rng.standard_t(3, n) * 0.01
    if kind == "special":
        return sprinkle(rng, rng.normal(0.0, 0.02, n))
    raise ValueError(kind)


def return_statistics(w, r, b):
    n = len(r)
    scale = float(np.mean(np.abs(r))) if n and np.all(np.isfinite(r)) else np.inf
    if n >= 2:
        v = np.std(r, ddof=1)
        w.expect("volatility", v, tol(v))
        se = st.sem(r)
        w.expect("standard_error", se, tol(se))
    if n >= 3:
        w.expect("skewness", st.skew(r, bias=False), SKEW_ATOL)
    if n >= 4:
        w.expect("excess_kurtosis", st.kurtosis(r, fisher=True, bias=False), SKEW_ATOL)
    if n >= 1:
        m = np.mean(r)
        w.expect("mean", m, tol(m, scale))
        a = np.prod(1.0 + r) ** (365.0 / n) - 1.0
        # The product of n factors carries about n roundings, amplified by the exponent 365 / n.
        w.expect("annualized_return", a, 1e-11 * (abs(a) + 1.0))
    if n >= 2 and len(b) == n:
        c = np.corrcoef(r, b)[0, 1]
        w.expect("correlation", c, 1e-11 * (abs(c) + 1e-3))
        beta = np.cov(r, b)[0, 1] / np.var(b, ddof=1)
        w.expect("beta", beta, 1e-11 * (abs(beta) + 1e-3))
        te = np.std(r - b, ddof=1)
        w.expect("tracking_error", te, tol(te))
    # Value at risk and expected shortfall as the system defines them: index floor(n (1 - c)).
    if n >= 1:
        s = np.sort(r)
        for c in CONFIDENCES:
            k = max(0, int(np.floor(float(n) * (1.0 - c))))
            var_k = min(k, n - 1)
            w.expect(f"value_at_risk@{c!r}", -s[var_k], 0.0)
            cv_k = min(max(k, 1), n)
            total = 0.0
            for x in s[:cv_k]:
                total += x
            w.expect(f"cvar@{c!r}", -(total / cv_k), 0.0)


def summary_statistics(w, x):
    finite = np.sort(x[np.isfinite(x)])
    m = len(finite)
    w.expect("count", m, 0.0)
    if m == 0:
        return
    for q in QUANTILE_LEVELS:
        v = np.quantile(finite, q, method="linear")
        w.expect(f"quantile@{q!r}", v, tol(v, np.max(np.abs(finite))))
    spread = float(np.max(np.abs(finite)))
    for name, q in [("p01", 1), ("p05", 5), ("p10", 10), ("p25", 25), ("p50", 50), ("p75", 75), ("p90", 90),
                    ("p95", 95), ("p99", 99)]:
        w.expect(f"summary.{name}", np.percentile(finite, q), tol(0.0, spread))
    w.expect("summary.min", finite[0], 0.0)
    w.expect("summary.max", finite[-1], 0.0)
    w.expect("summary.mean", np.mean(finite), tol(0.0, spread))
    w.expect("summary.iqr", st.iqr(finite), tol(0.0, spread))
    w.expect("summary.mad", st.median_abs_deviation(finite, scale=1.0), tol(0.0, spread))
    if m >= 2:
        sd = np.std(finite, ddof=1)
        w.expect("summary.std", sd, tol(sd))
    if m >= 3:
        w.expect("summary.skewness", st.skew(finite, bias=False), SKEW_ATOL)
    if m >= 4:
        w.expect("summary.kurtosis", st.kurtosis(finite, fisher=True, bias=False), SKEW_ATOL)


def price_statistics(w, p):
    if len(p) >= 2:
        sr = np.diff(p) / p[:-1]
        w.expect_vec("simple_returns", sr, "rel", 0.0)
        lr = np.log(p[1:] / p[:-1])
        # numpy's own vectorised logarithm may differ from the C library's in the last bit.
        w.expect_vec("log_returns", lr, "rel", 4.5e-16)
        if len(lr) >= 1:
            w.expect("calibration.drift_per_obs", np.mean(lr), tol(0.0, float(np.mean(np.abs(lr)))))
        if len(lr) >= 2:
            v = np.std(lr, ddof=1)
            w.expect("calibration.volatility_per_obs", v, tol(v))
    if len(p) >= 1:
        dd = np.max(1.0 - p / np.maximum.accumulate(p))
        w.expect("max_drawdown", dd, 1e-15 + tol(dd))


def normal_quantile_reference(w):
    ps = [1e-10, 1e-6, 0.001, 0.01, 0.025, 0.05, 0.1, 0.2, 0.3, 0.4, 0.45, 0.5, 0.55, 0.6, 0.7, 0.8, 0.9, 0.95,
          0.975, 0.99, 0.999, 1 - 1e-6]
    w.case("normal_quantile")
    w.series("p", ps)
    w.expect_vec("normal_quantile", [st.norm.ppf(p) for p in ps], "abs", 4.5e-4)
    w.expect("chi2_95_2", st.chi2.ppf(0.95, 2), 1e-3)
    w.end()


def main():
    warnings.simplefilter("ignore")
    np.seterr(all="ignore")
    rng = np.random.default_rng(20261214)
    w = Writer()
    for kind in ("normal", "heavy", "special"):
        for n in LENGTHS:
            r = draw(rng, kind, n)
            b = draw(rng, "normal" if kind != "special" else "special", n)
            w.case(f"{kind}_{n}")
            w.series("r", r)
            w.series("b", b)
            return_statistics(w, r, b)
            summary_statistics(w, r)
            if kind != "special":
                # Positive prices from the returns: the drawdown and log-return formulas of numpy
                # assume them.
                p = 100.0 * np.exp(np.cumsum(r))
                w.series("p", p)
                price_statistics(w, p)
            w.end()
    normal_quantile_reference(w)
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(w.lines) + "\n")


if __name__ == "__main__":
    main()
