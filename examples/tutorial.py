"""The README's tutorial as one program (`make demo`): reads examples/tutorial.yaml, builds and runs
the simulation offline, and prints a summary of the LP's value and the pool's price.

    python examples/tutorial.py [CONFIG.yaml]

The stochastic price looks its pair's pool up in the market data; examples/offline.toml answers
that from the tables inside the module and names a closed port on this machine, so nothing
connects anywhere. A KESTRIX_CONFIG already set in the environment is used instead.
"""
import os
import pathlib
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
os.environ.setdefault("KESTRIX_CONFIG", str(HERE / "offline.toml"))

import corvane  # noqa: E402 - after the data-source file is chosen, as a reader of the README does
from corvane import calibration, mc_stats, risk_metrics  # noqa: E402

POOL = "univ3_weth_usdc_500"
INTERVAL = 100  # block_step_metrics of the configuration


def main(path):
    text = pathlib.Path(path).read_text()
    started = time.perf_counter()
    sim = corvane.SimulatorConfig.from_yaml(text).build()
    built = time.perf_counter()
    result = sim.run_to_dict()
    ran = time.perf_counter()

    price = result[f"{POOL}.dex_spot"]["values"]
    value = result["lp.all.total_holding"]["values"]
    returns = risk_metrics.returns(value)
    spread = mc_stats.percentile_summary(price)
    fit = calibration.calibrate_gbm(price, observe_interval=INTERVAL)
    rows = [
        ("observations", f"{len(price)}"),
        ("LP value first (USDC)", f"{value[0]:,.2f}"),
        ("LP value last (USDC)", f"{value[-1]:,.2f}"),
        ("LP fees (USDC)", f"{result['lp.all.total_fees']['values'][-1]:,.2f}"),
        ("LP loss-versus-rebalancing (USDC)",
         f"{result[f'lp.{POOL}.loss_versus_rebalancing']['values'][-1]:,.2f}"),
        ("LP max drawdown", f"{risk_metrics.max_drawdown(value):.4f}"),
        ("LP Sharpe ratio (per observation)", f"{risk_metrics.sharpe_ratio(returns):.4f}"),
        ("LP value at risk 95 % (per observation)", f"{risk_metrics.value_at_risk(returns):.4f}"),
        ("pool price p05 / p50 / p95", f"{spread['p05']:,.2f} / {spread['p50']:,.2f} / {spread['p95']:,.2f}"),
    ]
    summarised = time.perf_counter()

    print(f"corvane {corvane.version()}: {os.path.relpath(path)}")
    print(f"wall time: build {built - started:.2f} s, run {ran - built:.2f} s, summary {summarised - ran:.3f} s")
    width = max(len(name) for name, _ in rows)
    for name, cell in rows:
        print(f"{name:<{width}}  {cell:>25}")
    print(f"calibrated volatility {fit.volatility_annual:.2f} (configured 0.60)")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else str(HERE / "tutorial.yaml"))
