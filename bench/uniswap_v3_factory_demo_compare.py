"""Runs bench/uniswap_v3_factory_demo_bench.cc's program, then the same simulation built from
Python (run(), iteration, run_to_dict()), and prints the times side by side.

    uniswap_v3_factory_demo_compare.py BUILD_DIR [extra benchmark arguments]
"""
import json
import math
import os
import subprocess
import sys
import time

BUILD = sys.argv[1]
sys.path.insert(0, os.path.join(BUILD, "python"))
import corvane  # noqa: E402

BLOCKS, ORIGIN = 50_000, 1438269973
STAMPS = [ORIGIN + 12 * 100 * k for k in range(BLOCKS // 100 + 1)]
PATH = [f"{2000.0 * (1.0 + 0.05 * math.sin(k / 10.0)):.6f}" for k in range(BLOCKS // 100 + 1)]
CUSTOM = {"Custom": {"symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": "0.003", "decimals0": 18,
                     "decimals1": 6, "initial_balance": {"amount": "1000", "unit": "token0"}}}


def simulator(interval):
    t = corvane.SimulationTime.block_range(0, BLOCKS, False)
    spot = corvane.SpotOracleBuilder("USDC")
    spot.add_custom_process("WETH/USDC", STAMPS, PATH)
    state = corvane.SharedStateBuilder(spot)
    pool, _ = corvane.implementations.UniswapV3NativeFactory().build("weth_usdc", t, state, CUSTOM)
    b = corvane.SimulatorBuilder(t, state)
    b.add_protocol(pool)
    b.set_observe_all_interval(interval)
    b.with_rng_seed(42)
    b.set_fee_model("weth_usdc", corvane.fee.FeeModel.gas(21000, corvane.fee.GasPriceModel.constant(10.0), 2000.0))
    ec = corvane.execution_cost
    b.set_execution_cost("weth_usdc", ec.ExecutionCostModel.uniswap_naive(
        ec.NaiveSlippageEstimator(ec.VolatilityEstimator.constant(0.02)), True))
    return b.build()


def best(action, interval, repeat):
    times = []
    for _ in range(repeat):
        sim = simulator(interval)
        start = time.perf_counter()
        action(sim)
        times.append(time.perf_counter() - start)
    return min(times)


program = os.path.join(BUILD, "bench", "uniswap_v3_factory_demo_bench")
out = subprocess.run([program, "--benchmark_format=json", *sys.argv[2:]], capture_output=True, text=True, check=True)
native = {int(b["name"].split("/")[1]): b["real_time"] / 1e3 for b in json.loads(out.stdout)["benchmarks"]}

print(f"{'interval':>8} {'obs':>7} {'C++ run':>10} {'py run()':>10} {'py iterate':>11} {'py to_dict':>11}"
      f" {'iterate - C++ per obs':>22}")
for interval in sorted(native, reverse=True):
    observations = BLOCKS // interval + 1
    repeat = 20 if interval >= 100 else 2
    run = best(lambda s: s.run(), interval, repeat)
    iterate = best(lambda s: sum(1 for _ in s), interval, repeat)
    to_dict = best(lambda s: s.run_to_dict(), interval, repeat)
    extra = (iterate - native[interval]) / observations * 1e6
    print(f"{interval:>8} {observations:>7} {native[interval] * 1e3:>8.2f}ms {run * 1e3:>8.2f}ms {iterate * 1e3:>9.2f}ms"
          f" {to_dict * 1e3:>9.2f}ms {extra:>19.2f}µs")
