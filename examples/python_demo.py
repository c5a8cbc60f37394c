"""A corvane simulation in one screen.

50,000 synthetic blocks (12 s apart, about a week) with a WETH/USDC price following a geometric
Brownian motion; a native Uniswap V3 pool "weth_usdc" with a gas fee and an execution-cost model;
an LP actor who puts 100 WETH and USDC into one position around the start price; a noise trader,
written in Python, who swaps a random amount every 10 blocks, leaning towards the oracle's price.
Printed: the pool's and the LP's metrics every 10,000 blocks.
"""
import math
import random

import corvane

fee, cost = corvane.fee, corvane.execution_cost

BLOCKS = 50_000
ORIGIN = 1438269973  # the synthetic chain's block 0: 2015-07-30T15:26:13Z
STEP = 100           # one price point every 100 blocks

# The oracle's price path: GBM with 60% yearly volatility, seeded so that every run is the same.
rng = random.Random(7)
dt = STEP * 12 / (365 * 24 * 3600)
price, path, stamps = 2000.0, [], []
for block in range(0, BLOCKS + STEP, STEP):
    stamps.append(ORIGIN + 12 * block)
    path.append(round(price, 6))
    price *= math.exp(-0.5 * 0.6**2 * dt + 0.6 * math.sqrt(dt) * rng.gauss(0.0, 1.0))


class NoiseTrader:
    """Every `every` blocks, swaps about 2 WETH's worth in a random direction, leaning towards the
    oracle's price: the further the pool is below the oracle, the likelier it buys WETH."""

    def __init__(self, every, seed):
        self.every, self.rng, self.due = every, random.Random(seed), 0

    def id(self):
        return "noise_trader"

    def initialize(self, registry):
        self.names = [corvane.MetricName(registry, name)
                      for name in ("weth_usdc.dex_spot", 'common.market_spot:{pair="WETH/USDC"}')]

    def consume(self, registry, clock):  # the metrics `next` reads, as of the block before
        return self.names, None

    def next(self, clock, state, metrics):
        block = clock.current_block()
        if block < self.due:  # the engine visits every block; act only on ours
            return [], self.due
        self.due = block + self.every
        pool, oracle = (metrics.get(name) for name in self.names)
        lean = 0.0 if pool is None else max(-0.4, min(0.4, 10 * float((oracle - pool) / oracle)))
        size = self.rng.expovariate(0.5)
        buy = self.rng.random() < 0.5 + lean
        args = {"amount1_in": f"{2000 * size:.2f}"} if buy else {"amount0_in": f"{size:.6f}"}
        return [corvane.TxRequest.new_random("weth_usdc", "trader", {"name": "swap", "args": args})], self.due


time = corvane.SimulationTime.block_range(0, BLOCKS, False)
spot = corvane.SpotOracleBuilder("USDC")
spot.add_custom_process("WETH/USDC", stamps, path)
state = corvane.SharedStateBuilder(spot)

# A native pool priced at the oracle's WETH/USDC when the run starts, with 1,000 WETH of liquidity.
pool, _ = corvane.implementations.UniswapV3NativeFactory().build("weth_usdc", time, state, {"Custom": {
    "symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": "0.003", "decimals0": 18, "decimals1": 6,
    "initial_balance": {"amount": "1000", "unit": "token0"}}})

builder = corvane.SimulatorBuilder(time, state)
builder.add_protocol(pool)
builder.set_observe_all_interval(10_000)
builder.with_rng_seed(42)
# Every swap pays 21,000 gas at 10 gwei (0.42 USDC at 2,000 USDC/ETH) ...
builder.set_fee_model("weth_usdc", fee.FeeModel.gas(21_000, fee.GasPriceModel.constant(10.0), 2_000.0))
# ... and executes up to a noisy 0.2% worse than asked.
slippage = cost.NaiveSlippageEstimator(cost.VolatilityEstimator.constant(0.02))
builder.set_execution_cost("weth_usdc", cost.ExecutionCostModel.uniswap_naive(slippage, True))

# The LP's position "lp1": 100 WETH, with the USDC that goes with it, between 1,500 and 2,600 USDC.
lp = builder.add_actor(corvane.ActorBuilder("lp").with_balance("WETH", 100).with_balance("USDC", 250_000))
lp.submit_tx(corvane.TxRequest.new_random("weth_usdc", "lp", {"name": "mint", "args": {
    "price_lower": "1500", "price_upper": "2600", "amount0": "100", "token_id": "lp1"}}))
builder.add_actor(corvane.ActorBuilder("trader").with_balance("WETH", 10_000).with_balance("USDC", 20_000_000))
trader = NoiseTrader(every=10, seed=11)
builder.add_tx_generator(trader)
sim = builder.build()

print(f"corvane {corvane.version()}: {BLOCKS:,} blocks, WETH/USDC from {path[0]:,.2f} to {path[-1]:,.2f}")
COLUMNS = {"pool price": "weth_usdc.dex_spot", "pool fees": "weth_usdc.total_fees",
           "LP holding": "lp.all.total_holding", "LP fees": "lp.weth_usdc.total_fees",
           "LP LVR": "lp.weth_usdc.loss_versus_rebalancing", "LP IL": "lp.weth_usdc.abs_impermanent_loss"}
print("(USDC)" + " " * 24 + f"{'oracle':>9}" + "".join(f"  {c:>11}" for c in COLUMNS))
for step in sim:  # one step per observation block
    seen = step.observables
    cells = "".join(f"  {float(seen[name]):>11,.2f}" for name in COLUMNS.values())
    print(f"{step.block:>6} {step.time:%Y-%m-%d %H:%M:%S}  {path[step.block // STEP]:>9,.2f}{cells}")
