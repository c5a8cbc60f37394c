"""Runs bench/uniswap_v3_factory_demo_bench.cc's program, then the same simulation built from
Python, with the trader written in Python (run(), iteration, run_to_dict()), and prints the times
side by side, with the engine's cost per call of the Python generator and per observation handed to
Python.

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

BLOCKS, ORIGIN, EVERY = 50_000, 1438269973, 10
REQUESTS = BLOCKS // EVERY + 2  # the swaps and the LP's mint
STAMPS = [ORIGIN + 12 * 100 * k for k in range(BLOCKS // 100 + 1)]
PATH = [f"{2000.0 * (1.0 + 0.05 * math.sin(k / 10.0)):.6f}" for k in range(BLOCKS // 100 + 1)]
CUSTOM = {"Custom": {"symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": "0.003", "decimals0": 18,
                     "decimals1": 6, "initial_balance": {"amount": "1000", "unit": "token0"}}}
MINT = {"name": "mint", "args": {"price_lower": "1500", "price_upper": "2600", "amount0": "100", "token_id": "lp1"}}


class Trader:
    """The C++ program's schedule: swap k buys WETH for 2000 x (1 + (k mod 5) / 2) USDC when k is
    even, sells 1 + (k mod 5) / 2 WETH when k is odd."""

    def __init__(self, idle=False):
        self.due, self.swaps, self.idle = 0, 0, idle

    def id(self):
        return "trader_gen"

    def next(self, clock, state, metrics):
        if self.idle:
            return [], None
        block = clock.current_block()
        if block < self.due:
            return [], self.due
        self.due, k = block + EVERY, self.swaps
        self.swaps += 1
        size = 1.0 + 0.5 * (k % 5)
        args = {"amount1_in": f"{2000.0 * size:.2f}"} if k % 2 == 0 else {"amount0_in": f"{size:.6f}"}
        return [corvane.TxRequest.new_random("weth_usdc", "trader", {"name": "swap", "args": args})], self.due


def simulator(interval, trader):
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
    lp = b.add_actor(corvane.ActorBuilder("lp").with_balance("WETH", 100).with_balance("USDC", 250000))
    lp.submit_tx(corvane.TxRequest.new_random("weth_usdc", "lp", MINT))
    b.add_actor(corvane.ActorBuilder("trader").with_balance("WETH", 10000).with_balance("USDC", 20000000))
    if trader:
        b.add_tx_generator(trader)
    return b.build()


def best(action, interval, repeat, trader=Trader):
    times = []
    for _ in range(repeat):
        sim = simulator(interval, trader() if trader else None)
        start = time.perf_counter()
        action(sim)
        times.append(time.perf_counter() - start)
    return min(times)


def body_cost():
    """The Python generator's own cost per call: its `next` called directly on stand-in arguments."""
    class Clock:
        block = 0

        def current_block(self):
            return Clock.block

    trader, clock, calls = Trader(), Clock(), BLOCKS + 1
    start = time.perf_counter()
    for block in range(calls):
        Clock.block = block
        trader.next(clock, None, None)
    return (time.perf_counter() - start) / calls


program = os.path.join(BUILD, "bench", "uniswap_v3_factory_demo_bench")
out = subprocess.run([program, "--benchmark_format=json", *sys.argv[2:]], capture_output=True, text=True, check=True)
# The whole run is BM_DemoRun; the program's other families (gathered, dropped) count no series.
demo_runs = [b for b in json.loads(out.stdout)["benchmarks"] if b["name"].startswith("BM_DemoRun/")]
native = {int(b["name"].split("/")[1]): b["real_time"] / 1e3 for b in demo_runs}
series = {int(b["name"].split("/")[1]): b["series"] for b in demo_runs}

print(f"{'interval':>8} {'obs':>7} {'C++ run':>10} {'py run()':>10} {'py iterate':>11} {'py to_dict':>11}"
      f" {'C++ blocks/s':>13} {'py blocks/s':>12} {'C++ req/s':>10} {'py req/s':>9} {'per obs':>9}")
for interval in sorted(native, reverse=True):
    observations = BLOCKS // interval + 1
    repeat = 5 if interval >= 100 else 2
    run = best(lambda s: s.run(), interval, repeat)
    iterate = best(lambda s: sum(1 for _ in s), interval, repeat)
    to_dict = best(lambda s: s.run_to_dict(), interval, repeat)
    per_observation = (iterate - run) / observations * 1e6
    c = native[interval]
    print(f"{interval:>8} {observations:>7} {c * 1e3:>8.1f}ms {run * 1e3:>8.1f}ms {iterate * 1e3:>9.1f}ms"
          f" {to_dict * 1e3:>9.1f}ms {BLOCKS / c:>13,.0f} {BLOCKS / run:>12,.0f} {REQUESTS / c:>10,.0f}"
          f" {REQUESTS / run:>9,.0f} {per_observation:>7.2f}µs")
    # run_to_dict's own share: its time beyond run(), per value handed to Python (with enough values
    # to stand out of the run's own spread).
    values = observations * series[interval]
    if observations >= 1000:
        print(f"{'':>8} run_to_dict adds {(to_dict - run) / values * 1e9:.1f} ns per value ({values:,.0f} values);"
              f" the whole C++ run {c / values * 1e9:.1f} ns per value")

# The engine's side of one Python generator call: the run with the Python trader minus the same run
# with the native one, per call (one per block: the actors make the engine visit every block),
# minus what the Python function itself costs.
interval = max(native)
python = best(lambda s: s.run(), interval, 5)
body = body_cost()
overhead = (python - native[interval]) / (BLOCKS + 1) - body
idle = best(lambda s: s.run(), interval, 5, trader=lambda: Trader(idle=True))
none = best(lambda s: s.run(), interval, 5, trader=None)
print(f"per Python generator call: {overhead * 1e6:.2f}µs beyond its own {body * 1e6:.2f}µs"
      f" (an idle generator: {(idle - none) / (BLOCKS + 1) * 1e6:.2f}µs per call in all)")
