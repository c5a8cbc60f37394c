"""Prints what users see of several simulations (run_to_dict, the steps of an iteration, run()),
so that two builds can be compared byte for byte after a change meant to alter speed only:

    python scripts/observable_outputs.py BUILD_DIR > a.txt   # then the other build, then cmp

The tutorial's configuration runs offline; the Python-built runs cover a Python generator whose
swaps, burns, collects and mints (some of them failing) land every few blocks, labelled positions,
the gas fee model and the execution-cost model, observed at intervals 1, 3, 5 and 7.
"""
import math
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, os.path.join(sys.argv[1], "python"))
os.environ["KESTRIX_CONFIG"] = str(ROOT / "examples" / "offline.toml")
import corvane  # noqa: E402 - after the data-source file is chosen


def show(name, obj):
    print(f"== {name}")
    print(repr(obj))


text = (ROOT / "examples" / "tutorial.yaml").read_text()
show("tutorial", corvane.SimulatorConfig.from_yaml(text).build().run_to_dict())

ORIGIN = 1438269973
CUSTOM = {"Custom": {"symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": "0.003", "decimals0": 18,
                     "decimals1": 6, "initial_balance": {"amount": "1000", "unit": "token0"}}}


def tx(actor, name, **args):
    return corvane.TxRequest.new_random("weth_usdc", actor, {"name": name, "args": args})


class Trader:
    def __init__(self, blocks):
        self.k, self.blocks = 0, blocks
    def id(self):
        return "trader_gen"
    def next(self, clock, state, metrics):
        b = clock.current_block()
        if b >= self.blocks:
            return [], None
        k = self.k
        self.k += 1
        reqs = []
        size = 1.0 + 0.5 * (k % 7)
        if k % 3 == 0:
            reqs.append(tx("trader", "swap", amount1_in=f"{2000.0 * size:.2f}"))
        elif k % 3 == 1:
            reqs.append(tx("trader", "swap", amount0_in=f"{size:.6f}"))
        else:
            reqs.append(tx("trader", "swap", amount0_out="0.5"))
            reqs.append(tx("trader", "swap", amount1_in="1e30"))  # fails: beyond the wallet
        if k % 11 == 5:
            reqs.append(tx("lp", "burn", price_lower="1500", price_upper="2600", amount_ratio="0.1"))
        if k % 13 == 7:
            reqs.append(tx("lp", "collect", price_lower="1500", price_upper="2600", amount_ratio_0="0.5",
                           amount_ratio_1="0.5"))
        if k % 17 == 3:
            reqs.append(tx("lp2", "mint", price_lower=str(1800 + k % 50), price_upper=str(2300 + k % 70),
                           amount0="0.5", token_id=f"m{k}"))
        return reqs, b + 1 + (k % 3)


def build(blocks, interval, labelled=0):
    t = corvane.SimulationTime.block_range(0, blocks, False)
    spot = corvane.SpotOracleBuilder("USDC")
    stamps = [ORIGIN + 12 * 100 * k for k in range(blocks // 100 + 2)]
    path = [f"{2000.0 * (1.0 + 0.05 * math.sin(k / 10.0)):.6f}" for k in range(len(stamps))]
    spot.add_custom_process("WETH/USDC", stamps, path)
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
    lp.submit_tx(tx("lp", "mint", price_lower="1500", price_upper="2600", amount0="100", token_id="lp1"))
    lp2 = b.add_actor(corvane.ActorBuilder("lp2").with_balance("WETH", 500).with_balance("USDC", 2000000))
    for i in range(labelled):
        lp2.submit_tx(tx("lp2", "mint", price_lower=str(1900 - i), price_upper=str(2100 + 3 * i), amount0="0.3",
                         token_id=f"p{i}"))
    b.add_actor(corvane.ActorBuilder("trader").with_balance("WETH", 10000).with_balance("USDC", 20000000))
    b.add_tx_generator(Trader(blocks))
    return b.build()


show("demo run_to_dict interval 1", build(1500, 1).run_to_dict())
show("demo run_to_dict interval 7, 40 labelled", build(3000, 7, 40).run_to_dict())
sim = build(800, 3, 5)
steps = []
for step in sim:
    steps.append(repr(step))
show("iteration", steps[:3] + steps[-3:] + [len(steps)])
r = build(600, 5, 3).run()
show("run", r)
