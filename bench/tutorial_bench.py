"""Wall time of the README's first tutorial (examples/tutorial.yaml), split as a user meets it:
build (`from_yaml` and `build()`), run (`run_to_dict()`), summary (the statistics of
examples/tutorial.py). Each repetition runs in a fresh interpreter, offline; the median and the
range are printed.

    PYTHONPATH=build/python .venv/bin/python bench/tutorial_bench.py [REPETITIONS]
"""
import json
import os
import pathlib
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

ONE_RUN = """
import json, time
import corvane
from corvane import calibration, mc_stats, risk_metrics
text = open("examples/tutorial.yaml").read()
t0 = time.perf_counter()
sim = corvane.SimulatorConfig.from_yaml(text).build()
t1 = time.perf_counter()
result = sim.run_to_dict()
t2 = time.perf_counter()
price = result["univ3_weth_usdc_500.dex_spot"]["values"]
value = result["lp.all.total_holding"]["values"]
returns = risk_metrics.returns(value)
risk_metrics.max_drawdown(value), risk_metrics.sharpe_ratio(returns), risk_metrics.value_at_risk(returns)
mc_stats.percentile_summary(price)
calibration.calibrate_gbm(price, observe_interval=100)
t3 = time.perf_counter()
print(json.dumps({"build": t1 - t0, "run": t2 - t1, "summary": t3 - t2}))
"""


def main(repetitions):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KESTRIX_")}
    env["KESTRIX_CONFIG"] = "examples/offline.toml"
    samples = []
    for _ in range(repetitions):
        done = subprocess.run([sys.executable, "-c", ONE_RUN], cwd=ROOT, env=env, capture_output=True, text=True,
                              check=True)
        samples.append(json.loads(done.stdout))
    for part in ("build", "run", "summary"):
        values = [s[part] for s in samples]
        print(f"{part:<8} median {statistics.median(values) * 1000:9.2f} ms   "
              f"min {min(values) * 1000:9.2f}   max {max(values) * 1000:9.2f}   ({repetitions} runs)")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
