"""The arbitrager through the module: configured with `use_arbitrageur`, stored in a simulator's
JSON and read back, and run over a stochastic market price.

The runs over a custom price path need no market data. The run over a GBM price resolves the
pair's pool through the installed market-data client, offline with `examples/offline.toml`.
"""

import json
import math
import os
import pathlib
import subprocess
import sys

import pytest
import yaml

import corvane
from run_support import raised_text as outcome

ROOT = pathlib.Path(__file__).resolve().parent.parent
TESTDATA = ROOT / "src" / "config" / "testdata"
OFFLINE = ROOT / "examples" / "offline.toml"
POOL = "univ3_weth_usdc_500"
DEX = f"{POOL}.dex_spot"
MARKET = 'common.market_spot:{pair="WETH/USDC"}'




def config(use_arbitrageur=True, pool_name=POOL, frequency=1, spot=None):
    """The fixture configuration: one day, an observation every 10 blocks, the pool named
    `pool_name`, the arbitrager as given, and `spot` (a custom path by default) as the price."""
    c = yaml.safe_load((TESTDATA / "simulation.yaml").read_text())
    c["common"].update(timestamp_end=1700086400, block_step_metrics=10, use_arbitrageur=use_arbitrageur)
    if frequency is not None:
        c["common"]["arbitrage_block_frequency"] = frequency
    custom = c["simulation_environment"]["protocols_to_simulate"]["uniswap_v3"]["initial_state"]["custom_state"]
    custom["pools"][0]["pool_name"] = pool_name
    # A market that rises by a fifth, falls back and rises again over the day.
    c["spot"] = spot or {"spot_list": [{"name": "WETH/USDC", "custom": {
        "timestamps": [1699990000, 1700020000, 1700050000, 1700090000], "path": [2000, 2400, 1900, 2300]}}]}
    return c


def build(c):
    return corvane.SimulatorConfig.from_json(json.dumps(c)).build()


def assert_follows_the_market(result):
    dex, market = result[DEX]["values"], result[MARKET]["values"]
    assert len(dex) == len(market) > 700
    far = [(i, d, m) for i, (d, m) in enumerate(zip(dex, market)) if i > 0 and abs(d / m - 1) > 0.01]
    assert far == []
    returns = [math.log(b / a) for a, b in zip(dex, dex[1:])]
    mean = sum(returns) / len(returns)
    deviation = math.sqrt(sum((r - mean) ** 2 for r in returns) / (len(returns) - 1))
    return deviation


def test_the_configured_arbitrager_keeps_the_pool_at_a_moving_market():
    sim = build(config())
    stored = json.loads(sim.to_json())["inner"]
    records = [g["UniswapV3Arbitrager"] for g in stored["generators"] if "UniswapV3Arbitrager" in g]
    assert records == [{"id": "arbitrager", "interval": 1, "pools": [{
        "address": "0x0000000000000000000000000000000000000000", "fee_tier": 500, "token0": "WETH",
        "token1": "USDC", "decimals0": 18, "decimals1": 6, "block_number": None,
        "initial_balance": {"amount": "1000", "unit": "token1"}}]}]
    result = sim.run_to_dict()
    assert_follows_the_market(result)
    assert min(result[DEX]["values"]) < 2000 * 0.97 and max(result[DEX]["values"]) > 2300

    # Without it the pool's price never moves.
    still = build(config(use_arbitrageur=False)).run_to_dict()
    assert len(set(still[DEX]["values"])) == 1


def test_a_simulator_read_back_arbitrages_as_the_original():
    text = build(config()).to_json()
    original = corvane.Simulator.from_json(text).run_to_dict()
    # The pool's stored list of generators is not what grants the right: without it, the right is
    # granted again when the simulator is read back.
    inner = json.loads(text)
    for state in inner["inner"]["shared_state"]["protocols"].values():
        state["UniswapV3Native"].pop("replay_generators", None)
    stripped = corvane.Simulator.from_json(json.dumps(inner)).run_to_dict()
    assert stripped[DEX] == original[DEX]
    assert_follows_the_market(stripped)


def with_generator_record(record):
    inner = json.loads(build(config()).to_json())
    inner["inner"]["generators"] = [g for g in inner["inner"]["generators"] if "UniswapV3Arbitrager" not in g]
    inner["inner"]["generators"].append(record)
    return json.dumps(inner)


@pytest.mark.parametrize("record, message", [
    ({"UniswapV3Arbitrager": {"id": "arb", "pools": [], "interval": 0}}, "interval must be at least 1"),
    ({"UniswapV3Arbitrager": ["arb", []]}, "invalid length 2, expected struct UniswapV3Arbitrager with 3 elements"),
    ({"UniswapV3Arbitrager": {"id": "1a", "pools": [], "interval": 1}},
     "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n at line 1"),
    ({"UniswapV3Arbitrager": {"id": "arb", "pools": [{"address": "0x8a00000000000000000000000000000000000001",
                                                      "fee_tier": 500, "token0": "W.ETH", "token1": "USDC",
                                                      "decimals0": 18, "decimals1": 6}], "interval": 1}},
     "pool W.ETH/USDC at fee tier 500: [0]: does not match pattern"),
    ({}, "expected externally tagged dyn TxGenerator"),
])
def test_a_stored_arbitrager_that_cannot_run_is_refused(record, message):
    got = outcome(lambda: corvane.Simulator.from_json(with_generator_record(record)))
    assert got.startswith(f"JsonError: Error json: {message}")


@pytest.mark.parametrize("changes, error", [
    ({"pool_name": "c1"}, "SimulatorBuildError: Error when building simulator: "
                          "pool c1 must be named univ3_weth_usdc_500 to be arbitraged"),
    ({"frequency": None}, "SimulatorBuilderError: Error when creating builder: "
                          "[0].common.common.arbitrage_block_frequency: lower than 1\n"),
    ({"frequency": 0}, "SimulatorBuilderError: Error when creating builder: "
                       "[0].common.common.arbitrage_block_frequency: lower than 1\n"),
])
def test_configurations_the_arbitrager_cannot_run(changes, error):
    assert outcome(lambda: build(config(**changes))) == error


# --- over a GBM price, with the pool of the pair from the installed market-data client ---------

GBM_RUN = """
import json, sys, corvane
sim = corvane.SimulatorConfig.from_json(open(sys.argv[1]).read()).build()
stored = sim.to_json()
print(json.dumps({"stored": stored, "result": sim.run_to_dict()}))
"""


def run_offline(c, tmp_path):
    path = tmp_path / f"config_{c['common']['use_arbitrageur']}.json"
    path.write_text(json.dumps(c))
    cache = tmp_path / "cache"
    cache.mkdir(exist_ok=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith("KESTRIX_") and k not in ("CORVANE_LOG", "NO_COLOR")}
    env.update(KESTRIX_CONFIG=str(OFFLINE), KESTRIX_CACHE_DIR=str(cache), KESTRIX_LOG=str(tmp_path / "calls.log"))
    done = subprocess.run([sys.executable, "-c", GBM_RUN, str(path)], env=env, capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


@pytest.mark.skipif(not OFFLINE.exists(),
                    reason="examples/offline.toml (the offline data-source file through which a GBM price "
                           "finds its pool in the installed market-data client) is not in this tree")
def test_over_a_gbm_price_the_pool_follows_the_market(tmp_path):
    gbm = {"spot_list": [{"name": "WETH/USDC", "gbm": {"s0": 2000, "mu": 0.01, "vol": 2.0}}]}
    on = run_offline(config(spot=gbm), tmp_path)
    assert '{"UniswapV3Arbitrager":{"id":"arbitrager",' in on["stored"]
    assert assert_follows_the_market(on["result"]) > 0.002

    off = run_offline(config(use_arbitrageur=False, spot=gbm), tmp_path)
    assert len(set(off["result"][DEX]["values"])) == 1
