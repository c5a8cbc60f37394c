"""Runs bench/stats_bench.cc's program next to numpy/scipy on the same 10^6-point series and
prints both timings side by side.

    stats_compare.py BUILD_DIR [extra benchmark arguments]

The series is drawn here (seeded), written as raw doubles and handed to the program through
STATS_BENCH_SERIES. numpy times are the best of several runs of the same computation.
"""
import json
import os
import subprocess
import sys
import tempfile
import timeit
import warnings

import numpy as np
import scipy.stats as st


def hurst_numpy(r):
    xs, ys = [], []
    n = len(r)
    for w in (10, 20, 40, 80, 160):
        if w >= n:
            continue
        chunks = r[: (n // w) * w].reshape(-1, w)
        dev = chunks - chunks.mean(axis=1, keepdims=True)
        y = np.cumsum(dev, axis=1)
        rng = y.max(axis=1) - y.min(axis=1)
        s = chunks.std(axis=1, ddof=1)
        ok = s > 0
        if ok.any():
            xs.append(np.log(w))
            ys.append(np.log(np.mean(rng[ok] / s[ok])))
    return min(max(np.polyfit(xs, ys, 1)[0], 0.0), 1.0)


def summary_numpy(r):
    f = np.sort(r[np.isfinite(r)])
    p = np.percentile(f, [1, 5, 10, 25, 50, 75, 90, 95, 99])
    return (p, f.mean(), f.std(ddof=1), st.iqr(f), st.median_abs_deviation(f, scale=1.0),
            st.skew(f, bias=False), st.kurtosis(f, bias=False))


def calibrate_numpy(p):
    lr = np.log(p[1:] / p[:-1])
    sr = np.diff(p) / p[:-1]
    return (lr.mean(), lr.std(ddof=1), st.skew(lr, bias=False), st.kurtosis(lr, bias=False), hurst_numpy(lr),
            np.max(1 - p / np.maximum.accumulate(p)), sr.mean() / sr.std(ddof=1))


def numpy_cases(r, p):
    k = int(np.floor(len(r) * (1 - 0.95)))
    return {
        "BM_Mean": lambda: np.mean(r),
        "BM_Std": lambda: np.std(r, ddof=1),
        "BM_Sharpe": lambda: np.mean(r) / np.std(r, ddof=1),
        "BM_Sortino": lambda: np.mean(r) / np.sqrt(np.mean(np.minimum(r, 0.0) ** 2)),
        "BM_MaxDrawdown": lambda: np.max(1 - p / np.maximum.accumulate(p)),
        "BM_UlcerIndex": lambda: np.sqrt(np.mean(((p - np.maximum.accumulate(p)) / np.maximum.accumulate(p) * 100) ** 2)),
        "BM_ValueAtRisk": lambda: -np.sort(r)[k],
        "BM_Cvar": lambda: -np.sort(r)[: max(k, 1)].mean(),
        "BM_TotalOrderSortedCopy": lambda: np.sort(r),
        "BM_PercentileSummary": lambda: summary_numpy(r),
        "BM_HurstExponent": lambda: hurst_numpy(r),
        "BM_CalibrateGbm": lambda: calibrate_numpy(p),
    }


def best_ms(f, repeat=7):
    number = 1
    t = timeit.Timer(f)
    return min(t.repeat(repeat=repeat, number=number)) / number * 1e3


def main():
    warnings.simplefilter("ignore")
    build = sys.argv[1]
    program = os.path.join(build, "bench", "stats_bench")
    rng = np.random.default_rng(7)
    r = rng.normal(0.0002, 0.01, 1_000_000)
    p = 100.0 * np.exp(np.cumsum(r))
    with tempfile.NamedTemporaryFile(suffix=".f64", delete=False) as f:
        r.astype("<f8").tofile(f)
        series = f.name
    try:
        out = subprocess.run([program, "--benchmark_format=json", *sys.argv[2:]], check=True, capture_output=True,
                             text=True, env={**os.environ, "STATS_BENCH_SERIES": series}).stdout
    finally:
        os.unlink(series)
    results = json.loads(out)["benchmarks"]
    cases = numpy_cases(r, p)
    print(f"{'benchmark':45} {'C++ ms':>12} {'numpy ms':>12} {'C++/numpy':>10}  counters")
    for b in results:
        name = b["name"]
        ms = b["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        extra = "  ".join(f"{k}={b[k]:.4g}" for k in ("grid_MB", "peak_rss_MB", "point_windows/s", "items_per_second")
                          if k in b)
        np_ms = best_ms(cases[name]) if name in cases else None
        ratio = f"{ms / np_ms:10.2f}" if np_ms else f"{'':>10}"
        np_text = f"{np_ms:12.3f}" if np_ms else f"{'-':>12}"
        print(f"{name:45} {ms:12.3f} {np_text} {ratio}  {extra}")


if __name__ == "__main__":
    main()
