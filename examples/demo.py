"""A corvane simulation in one screen.

50,000 synthetic blocks (12 s apart) with a WETH/USDC price following a geometric Brownian motion,
a native Uniswap V3 pool "weth_usdc" with a gas fee and an execution-cost model, observed every
10,000 blocks. The LP actor and a Python noise trader join this script as their Python classes
land; until then nobody trades and the pool's metrics stay where the pool started.
"""
import math
import random

import corvane

fee, cost = corvane.fee, corvane.execution_cost

BLOCKS = 50_000
ORIGIN = 1438269973  # the synthetic chain's block 0: 2015-07-30T15:26:13Z
STEP = 100           # one price point every 100 blocks

# The price path: GBM with 60% yearly volatility, seeded so that every run shows the same prices.
rng = random.Random(7)
dt = STEP * 12 / (365 * 24 * 3600)
price, path, stamps = 2000.0, [], []
for block in range(0, BLOCKS + STEP, STEP):
    stamps.append(ORIGIN + 12 * block)
    path.append(round(price, 6))
    price *= math.exp(-0.5 * 0.6**2 * dt + 0.6 * math.sqrt(dt) * rng.gauss(0.0, 1.0))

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
# Every swap on the pool pays 21,000 gas at 10 gwei (0.42 USDC at 2,000 USDC/ETH) ...
builder.set_fee_model("weth_usdc", fee.FeeModel.gas(21_000, fee.GasPriceModel.constant(10.0), 2_000.0))
# ... and executes up to a noisy 0.2% worse than asked.
slippage = cost.NaiveSlippageEstimator(cost.VolatilityEstimator.constant(0.02))
builder.set_execution_cost("weth_usdc", cost.ExecutionCostModel.uniswap_naive(slippage, True))
sim = builder.build()

print(f"corvane {corvane.version()}: {BLOCKS:,} blocks, WETH/USDC from {path[0]:,.2f} to {path[-1]:,.2f}")
COLUMNS = {"pool price": "weth_usdc.dex_spot", "fees (USDC)": 'weth_usdc.total_fees:{token="USDC"}',
           "TVL (USDC)": "weth_usdc.total_value_locked", "volume": "weth_usdc.total_volume_numeraire"}
print(f"{'block':>7}  {'time (UTC)':<19}  {'oracle':>9}" + "".join(f"  {c:>13}" for c in COLUMNS))
for step in sim:  # one step per observation block
    seen = step.observables
    cells = "".join(f"  {float(seen[name]):>13,.2f}" for name in COLUMNS.values())
    print(f"{step.block:>7}  {step.time:%Y-%m-%d %H:%M:%S}  {path[step.block // STEP]:>9,.2f}{cells}")

print("after the run:", sim.run(), sim.run_to_dict())
try:
    sim.to_json()
except Exception as error:  # every module error has its own exception type
    print(f"{type(error).__name__}: {error}")
