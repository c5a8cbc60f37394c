"""A back-test over a real pool through the installed module: the pool built from its state at the
block before the start (pool table, slot0 from a node, positions), the replay of its recorded calls
through the module's market-data client, and the recorded offline fixture tests/fixtures/backtest.

Every run happens in a fresh interpreter (the module reads its data context once per process). The
market-data service and the node are the loopback stand-ins of tests/loopback.py, each in a process
of its own started here.
"""

import json
import pathlib
import shutil
import sys

import msgpack
import pytest

HERE = pathlib.Path(__file__).resolve().parent
FIXTURE = HERE / "fixtures" / "backtest"
sys.path.insert(0, str(FIXTURE))

import loopback  # noqa: E402
import synthetic  # noqa: E402

POOL = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"
POOL_NAME = "univ3_usdc_weth_500"
ASSET = f"Asset {{ address: {POOL} }}"
# The address of the text "--unknown--": the sender of a replayed call without recipient.
UNKNOWN_SENDER = "0x026bb61f8ec0b1213a515108e5f85b0268ac279d"
API_KEY = "backtest-test-key-5f1c"
FEES = [f'{POOL_NAME}.total_fees:{{token="{token}"}}' for token in ("USDC", "WETH")]


@pytest.fixture
def stand_ins():
    server, node = loopback.MarketDataServer(), loopback.JsonRpcNode()
    yield server, node
    server.stop()
    node.stop()


def log_lines(path):
    return path.read_text().splitlines() if path.exists() else []


def call_texts(path):
    return [line.split(": ", 1)[1].split(" -> ")[0] for line in log_lines(path)]


def files_holding(folder, text):
    return [p for p in pathlib.Path(folder).rglob("*") if p.is_file() and text.encode() in p.read_bytes()]


def tree(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(pathlib.Path(folder).rglob("*")) if p.is_file()}


def generator_of(stored):
    [generator] = json.loads(stored)["inner"]["generators"]
    return generator["KestrixHistoricalGenerator"]


def pool_state_of(stored):
    return json.loads(stored)["inner"]["shared_state"]["protocol_states"][POOL_NAME]["UniswapV3State"]


def tick_records(stored):
    """{tick: (gross, net)} of the pool's stored state."""
    return {int(t): (int(e["liquidity_gross"], 16), int(e["liquidity_net"]))
            for t, e in pool_state_of(stored)["ticks"].items()}


def expected_profile(positions, tick):
    """Gross and net liquidity per bound tick and the liquidity in range, summed here."""
    records = {}
    for lower, upper, amount in positions:
        gross, net = records.get(lower, (0, 0))
        records[lower] = (gross + amount, net + amount)
        gross, net = records.get(upper, (0, 0))
        records[upper] = (gross + amount, net - amount)
    return records, sum(amount for lower, upper, amount in positions if lower <= tick < upper)


# --- the recorded back-test, live and then offline -------------------------------------------------

RUN = r"""
import json, sys, corvane
sim = corvane.SimulatorConfig.from_yaml(open(sys.argv[1]).read()).build()
try:
    corvane.test_common.assert_protocol_native(sim, json.loads(sys.argv[3]))
    start_state = "as expected"
except AssertionError as error:
    start_state = str(error)
start = sim.to_json()
observe = lambda s: {"block": s.block, "time": s.time.isoformat(), "observables": s.observables}
steps, stored = [], None
for step in sim:
    steps.append(observe(step))
    if len(steps) == int(sys.argv[2]):
        stored = sim.to_json()  # in the middle of the run
resumed = [observe(s) for s in corvane.Simulator.from_json(stored)]
print(json.dumps({"start_state": start_state, "start": start, "steps": steps, "resumed": resumed}, default=str))  # decimals as their text
"""


def run_backtest(cache, log, live, middle=10):
    data = synthetic.Data()
    records, liquidity = expected_profile(data.positions, synthetic.TICK)
    expected = {"sqrt_price_x96": str(data.sqrt_price_x96), "tick": str(synthetic.TICK), "liquidity": str(liquidity)}
    args = [str(FIXTURE / "backtest.yaml"), str(middle), json.dumps(expected)]
    if live:
        done = synthetic.run_live(RUN, args, cache, log, data, api_key=API_KEY)
    else:
        done = synthetic.run_module(RUN, args, KESTRIX_CONFIG=FIXTURE / "data_source.toml", KESTRIX_CACHE_DIR=cache,
                                    KESTRIX_CACHE_ACTION="Read", KESTRIX_LOG=log)
    assert done.returncode == 0, done.stderr
    assert API_KEY not in done.stdout + done.stderr
    outcome = json.loads(done.stdout)
    assert outcome["start_state"] == "as expected"
    assert tick_records(outcome["start"]) == records
    return outcome, done.stdout


def test_backtest_runs_live_then_offline_from_a_copy_of_its_cache(tmp_path):
    live_cache, write_log = tmp_path / "live", tmp_path / "write.log"
    written, written_text = run_backtest(live_cache, write_log, live=True)
    # The stand-ins are stopped: the second run reads a copy of the cache through closed ports.
    fresh = tmp_path / "fresh"
    shutil.copytree(live_cache, fresh)
    read_log = tmp_path / "read.log"
    read, read_text = run_backtest(fresh, read_log, live=False)

    # The same starting pool state, the same replayed requests (both in the stored simulator before
    # the first step) and identical observations, compared as texts (NaN is not equal to itself).
    assert read_text == written_text
    steps = written["steps"]
    assert [s["block"] for s in steps] == list(range(synthetic.START, synthetic.STOP + 1, 100))
    last = steps[-1]["observables"]
    assert all(float(last[name]) > 0 for name in FEES), {name: last[name] for name in FEES}
    # A simulator written in the middle of the run and read back continues with the same observations.
    assert json.dumps(written["resumed"]) == json.dumps(steps[10:])

    lines = log_lines(read_log)
    assert len(lines) == len(log_lines(write_log)) == 7
    assert all("[Read " in line for line in lines), lines
    assert all("[Write " in line for line in log_lines(write_log))
    assert call_texts(read_log) == call_texts(write_log)
    assert call_texts(read_log)[1:5] == [
        f"CALL uniswap_v3_pool_info(contract = {ASSET})",
        'RPC eth_call([{"input":"0x3850c7bd","to":"' + POOL + '"},"0x103663f"])',  # block 16999999
        'RPC eth_getBlockByNumber(["0x103663f",false])',
        f"CALL uniswap_v3_pool_liquidity_positions_by_number(contract = {ASSET}, at = 16999999)"]
    for folder in (live_cache, fresh, tmp_path):
        assert files_holding(folder, API_KEY) == []
    # The recorded fixture is what such a run writes.
    assert tree(FIXTURE / "cache") == tree(live_cache)


def test_replayed_requests_are_the_recorded_calls(tmp_path):
    stored, _ = run_backtest(FIXTURE / "cache", tmp_path / "read.log", live=False, middle=1)
    generator = generator_of(stored["start"])
    assert generator["id"] == f"backtest_{POOL_NAME}"
    loader = generator["cache"]["gen"]
    # USDC has 6 decimals, WETH 18.
    assert (loader["factor"], loader["factor0"], loader["factor1"]) == ("1" + "0" * 12, "1" + "0" * 6, "1" + "0" * 18)
    assert generator["cache"]["cached_up_to"] == synthetic.STOP + 1
    values = generator["values"]
    calls = synthetic.Data().calls
    assert [(b, i) for b, i, _ in values] == [(b, i) for b, i, _, _ in calls]
    names = {"3c8a7d8d": "raw_mint", "a34123a7": "raw_burn", "128acb08": "raw_swap", "4f1eb3d8": "raw_collect"}
    for (_, _, request), (_, _, _, call_input) in zip(values, calls):
        [(kind, action)] = request["payload"].items()
        assert kind == "RawUniswapV3Action"
        assert action["name"] == names[call_input[:4].hex()]
        assert request["protocol"] == POOL_NAME and request["source"] == POOL and request["order"] == 0.0
        recipient = "0x" + call_input[16:36].hex()  # the first argument's low 20 bytes
        assert request["sender"] == (UNKNOWN_SENDER if action["name"] == "raw_burn" else recipient)
        assert action["args"]["from"] == request["sender"]
    assert {a["payload"]["RawUniswapV3Action"]["name"] for _, _, a in values} == set(names.values())
