"""A back-test over a real pool through the installed module: the pool built from its state at the
block before the start (pool table, slot0 from a node, positions), the replay of its recorded calls
through the module's market-data client, and the recorded offline fixture tests/fixtures/backtest.

Every run happens in a fresh interpreter (the module reads its data context once per process). The
market-data service and the node are the loopback stand-ins of tests/loopback.py, each in a process
of its own started here.
"""

import datetime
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


def written_files(log, cache):
    """{file written, relative to `cache`: call text} of a `Write` run's call log."""
    return {str(pathlib.Path(line.rsplit("[Write ", 1)[1].rstrip("]")).relative_to(cache)): text
            for line, text in zip(log_lines(log), call_texts(log))}


PAIR_POOLS = "uniswap_v3_token_pair_pools-"
EVALUATED_AT = 9  # the column of a token pair's pool row that holds the time the row was made


def without_evaluation_times(files, started=None):
    """The cache files with the rows of the token-pair queries decoded and their evaluation time (the
    time of the query, not data) taken out; with `started`, each such time must be from then on."""
    out = dict(files)
    for name in [n for n in files if n.startswith(PAIR_POOLS)]:
        head, payload = files[name].split(b"__DATA(MessagePack)__\n", 1)
        rows = msgpack.unpackb(payload, raw=False)
        for row in rows:
            made = datetime.datetime.fromisoformat(row[EVALUATED_AT][:19]).replace(tzinfo=datetime.timezone.utc)
            if started is not None:
                assert started <= made <= datetime.datetime.now(datetime.timezone.utc), row[EVALUATED_AT]
            row[EVALUATED_AT] = None
        out[name] = (head.split(b"\n", 1)[0], rows)
    return out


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

    # The recorded fixture is what such a run writes, followed by the provider's calls from Python
    # (made here in a process of their own, into the same cache).
    backtest_files = tree(live_cache)
    provider_log = tmp_path / "provider.log"
    live_started = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    provider = synthetic.run_live(synthetic.PROVIDER_CALLS, [], live_cache, provider_log, api_key=API_KEY)
    assert provider.returncode == 0, provider.stderr
    assert API_KEY not in provider.stdout + provider.stderr
    assert files_holding(tmp_path, API_KEY) == []
    recorded = tree(FIXTURE / "cache")
    assert without_evaluation_times(tree(live_cache), live_started) == without_evaluation_times(recorded)
    # The back-test wrote all of the fixture but the files of the queries only the provider made.
    provider_only = set(written_files(provider_log, live_cache)) - set(written_files(write_log, live_cache))
    assert backtest_files == {name: data for name, data in recorded.items() if name not in provider_only}
    assert sorted(written_files(provider_log, live_cache)[name] for name in provider_only) == [
        "CALL blocks_by_number(blockchain = Ethereum, begin = 17000000, end = Some(17001995))",  # the rates' blocks
        "CALL token_info(blockchain = Ethereum, descriptor = WETH)",
        "CALL uniswap_v3_pool_exchange_rate(contract = " + ASSET + ", begin = BlockNumber(17000000), "
        "end = Some(BlockNumber(17001999)), limit = None, offset = None)",
        "CALL uniswap_v3_pool_info(contract = Asset { address: 0xe0554a476a092703abdb3ef35c80e0d76d32939f })",
        "CALL uniswap_v3_token_pair_pools(token0 = 0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48, "
        "token1 = Some(0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2))"]


def test_replayed_requests_are_the_recorded_calls(tmp_path):
    stored, _ = run_backtest(FIXTURE / "cache", tmp_path / "read.log", live=False, middle=1)
    generator = generator_of(stored["start"])
    assert generator["id"] == f"backtest_{POOL_NAME}"
    # The pool lets this generator's requests (by the origin the engine stamps) act for the replayed
    # accounts.
    protocol = json.loads(stored["start"])["inner"]["shared_state"]["protocols"][POOL_NAME]["UniswapV3Native"]
    assert protocol["replay_generators"] == [f"backtest_{POOL_NAME}"]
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


# --- the pool the factory builds from a load --------------------------------------------------------

# The back-test pool of the table, built by the factory from market data over blocks
# [start, stop], with the generators it comes with (a program text run by each test's interpreter).
BUILD_HISTORICAL_POOL = r"""
time = corvane.SimulationTime.block_range(start, stop, False)
spot = corvane.SpotOracleBuilder("USDC")
spot.add_custom_process("WETH/USDC", [0, 2_000_000_000], [2000, 2000])
state = corvane.SharedStateBuilder(spot)
pool, generators = corvane.implementations.UniswapV3NativeFactory().build(
    "univ3_usdc_weth_500", time, state, {"Historical": {"address": sys.argv[3]}})
builder = corvane.SimulatorBuilder(time, state)
builder.add_protocol(pool)
for generator in generators:
    builder.add_tx_generator(generator)
sim = builder.build()
"""

FACTORY = r"""
import json, sys, corvane
start, expected = int(sys.argv[1]), json.loads(sys.argv[2])
stop = start + 10
""" + BUILD_HISTORICAL_POOL + r"""
corvane.test_common.assert_protocol_native(sim, expected)
print(sim.to_json())
"""

ROW_2 = [(-60, 60, 5)]
ROW_3 = [(0, 60, 3), (60, 120, 4)]


@pytest.mark.parametrize("start, block, positions, tick, liquidity, records", [
    (1000, 999, ROW_3, 60, 4, {0: (3, 3), 60: (7, 1), 120: (4, -4)}),
    (1000, 999, ROW_3[::-1], 60, 4, {0: (3, 3), 60: (7, 1), 120: (4, -4)}),  # rows in another order
    (0, 0, ROW_2, 0, 5, {-60: (5, 5), 60: (5, -5)}),
    (1000, 999, ROW_2, -60, 5, {-60: (5, 5), 60: (5, -5)}),  # the lower bound is in range
    (1000, 999, ROW_2, 60, 0, {-60: (5, 5), 60: (5, -5)}),  # the upper bound is not
    (1000, 999, ROW_2, -61, 0, {-60: (5, 5), 60: (5, -5)}),
    (1000, 999, [], -61, 0, {}),
])
def test_factory_builds_the_pool_of_the_load_at_the_block_before_the_start(
        tmp_path, stand_ins, start, block, positions, tick, liquidity, records):
    server, node = stand_ins
    sqrt_price = loopback.sqrt_price_inside_tick(tick)
    server.script(loopback.POOL_POSITIONS, [b"".join(loopback.position(lo, hi, amount) for lo, hi, amount in positions)])
    node.script(loopback.node_script(sqrt_price, tick, 1_700_000_000))
    log = tmp_path / "calls.log"
    source = loopback.data_source(tmp_path / "source.toml", server.url, node.url)
    expected = {"sqrt_price_x96": str(sqrt_price), "tick": str(tick), "liquidity": str(liquidity)}
    done = synthetic.run_module(FACTORY, [str(start), json.dumps(expected), POOL], KESTRIX_CONFIG=source,
                                KESTRIX_LOG=log, KESTRIX_CACHE_DIR=tmp_path / "cache")
    assert done.returncode == 0, done.stderr
    assert tick_records(done.stdout) == records
    slot0 = pool_state_of(done.stdout)["slot0"]
    assert (int(slot0["sqrt_price_x96"], 16), int(slot0["tick"])) == (sqrt_price, tick)
    assert call_texts(log) == [
        f"CALL uniswap_v3_pool_info(contract = {ASSET})",
        'RPC eth_call([{"input":"0x3850c7bd","to":"' + POOL + f'"}},"{hex(block)}"])',
        f'RPC eth_getBlockByNumber(["{hex(block)}",false])',
        f"CALL uniswap_v3_pool_liquidity_positions_by_number(contract = {ASSET}, at = {block})",
        f"CALL uniswap_v3_pool_info(contract = {ASSET})",
        f"CALL uniswap_v3_pool_calls(contract = {ASSET}, begin = BlockNumber({start}), "
        f"end = Some(BlockNumber({start + 10})), limit = None, offset = None)"]
    assert [(r["method"], r["params"][-1]) for r in node.requests()] == [("eth_call", hex(block)),
                                                                        ("eth_getBlockByNumber", False)]
    assert node.requests()[1]["params"] == [hex(block), False]


# --- the replay through the installed client ---------------------------------------------------------

def rewrite_cache_file(path, change):
    """Rewrites a query-cache file's MessagePack payload with `change(rows)`, its header kept but for
    the payload's size."""
    head, payload = path.read_bytes().split(b"__DATA(MessagePack)__\n", 1)
    call, _ = head.split(b"\n", 1)
    rows = change(msgpack.unpackb(payload, raw=False, strict_map_key=False))
    payload = msgpack.packb(rows, use_bin_type=True)
    path.write_bytes(call + b"\ncount=0, size=%d\n__DATA(MessagePack)__\n" % len(payload) + payload)


def cache_file(folder, name):
    """The file of query `name` about the back-test's pool (the fixture also holds another pool's record)."""
    [path] = [p for p in pathlib.Path(folder).glob(name + "-*") if POOL.encode() in p.read_bytes().split(b"\n", 1)[0]]
    return path


REPLAY = r"""
import json, sys, corvane
start, stop = int(sys.argv[1]), int(sys.argv[2])
""" + BUILD_HISTORICAL_POOL + r"""
out = {"start": sim.to_json(), "errors": [], "states": []}
while True:
    try:
        next(sim)
    except StopIteration:
        break
    except Exception as error:
        out["errors"].append(f"{type(error).__name__}: {error}")
        out["states"].append(sim.to_json())
        if len(out["errors"]) == 2:
            break
out["end"] = sim.to_json()
print(json.dumps(out))
"""

MINTER = bytes.fromhex("55" * 20)
# (block, tx index, lower tick): mints of one unit of liquidity over [lower, lower + 10), in the
# service's order; the chunks of a run from 100 to 120000 are [100, 50100), [50100, 100100) and
# [100100, 120001).
REPLAYED_CALLS = [(300, 2, 1000), (200, 5, 1010), (200, 1, 1020), (60_000, 3, 1030), (50, 1, 1040),
                  (110_000, 4, 1050), (130_000, 1, 1060), (120_000, 9, 1070)]


def replay(tmp_path, stand_ins, start, stop, action="Write", cache=None):
    server, node = stand_ins
    server.script(loopback.POOL_POSITIONS, [loopback.position(0, 60, 3)])
    # Every chunk's request is answered with every call: the rows outside a chunk are the chunk's
    # to drop.
    server.script(loopback.TRACES, [loopback.trace(b, i, MINTER, bytes.fromhex(POOL[2:]),
                                                   loopback.mint(MINTER, lower, lower + 10, 1))
                                    for b, i, lower in REPLAYED_CALLS])
    node.script(loopback.node_script(loopback.sqrt_price_inside_tick(0), 0, 1_700_000_000))
    log = tmp_path / f"{action}.log"
    source = loopback.data_source(tmp_path / "source.toml", server.url, node.url)
    cache = cache or tmp_path / "cache"
    cache.mkdir(exist_ok=True)
    done = synthetic.run_module(REPLAY, [str(start), str(stop), POOL], KESTRIX_CONFIG=source, KESTRIX_LOG=log,
                                KESTRIX_CACHE_DIR=cache, KESTRIX_CACHE_ACTION=action)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout), [t for t in call_texts(log) if t.startswith("CALL uniswap_v3_pool_calls")]


def chunk_text(begin, end):
    return (f"CALL uniswap_v3_pool_calls(contract = {ASSET}, begin = BlockNumber({begin}), "
            f"end = Some(BlockNumber({end})), limit = None, offset = None)")


def test_replay_loads_chunks_and_hands_out_each_call_once_at_its_block(tmp_path, stand_ins):
    outcome, chunks = replay(tmp_path, stand_ins, 100, 120_000)
    assert chunks == [chunk_text(100, 50099), chunk_text(50100, 100099), chunk_text(100100, 120000)]
    assert outcome["errors"] == []
    # The first chunk, queued at creation: its own rows only, in block order, a block's rows in the
    # service's order.
    assert [(b, i) for b, i, _ in generator_of(outcome["start"])["values"]] == [(200, 5), (200, 1), (300, 2)]
    # Each call inside the run replayed once: a unit of liquidity at each bound of its range.
    minted = {(lower, lower + 10) for b, _, lower in REPLAYED_CALLS if 100 <= b <= 120_000}
    records = tick_records(outcome["end"])
    assert {t: g for t, (g, _) in records.items() if t >= 1000} == {
        t: sum(t in r for r in minted) for t in sorted({t for r in minted for t in r})}


def test_replay_of_a_single_block(tmp_path, stand_ins):
    outcome, chunks = replay(tmp_path, stand_ins, 100, 100)
    assert chunks == [chunk_text(100, 100)]
    assert generator_of(outcome["end"])["cache"]["cached_up_to"] == 101


def chunk_file(cache, begin):
    [path] = [p for p in pathlib.Path(cache).glob("uniswap_v3_pool_calls-*")
              if f"begin = BlockNumber({begin}),".encode() in p.read_bytes().split(b"\n", 1)[0]]
    return path


def test_an_unreadable_row_in_a_later_chunk_fails_the_step_and_the_chunk_is_loaded_again(tmp_path, stand_ins):
    replay(tmp_path, stand_ins, 100, 120_000)  # records the three chunks

    def break_the_mint(rows):
        [row] = [r for r in rows if r[1] == 60_000]
        del row[5]["amount"]
        return rows

    rewrite_cache_file(chunk_file(tmp_path / "cache", 50100), break_the_mint)
    outcome, chunks = replay(tmp_path, stand_ins, 100, 120_000, action="Read")
    # The generator's JSON error ("Serde json error: missing field `amount`"), in the engine's list of
    # the block's generator errors.
    assert outcome["errors"] == [
        'SimulatorError: Error running simulator: Generic error: Generic errors: [Json("missing field `amount`")]'] * 2
    # Both failing steps asked for the same chunk again; nothing of it was queued. (The step that
    # takes the failed chunk is the first after it finished, which may come before block 50100.)
    assert chunks == [chunk_text(100, 50099), chunk_text(50100, 100099), chunk_text(50100, 100099)]
    for state in outcome["states"]:
        assert generator_of(state)["cache"]["cached_up_to"] == 50100
        assert all(b < 50100 for b, _, _ in generator_of(state)["values"])


def fixture_copy(tmp_path):
    cache = tmp_path / "cache"
    shutil.copytree(FIXTURE / "cache", cache)
    return cache


BUILD = r"""
import sys, corvane
print(corvane.SimulatorConfig.from_yaml(open(sys.argv[1]).read()).build().to_json())
"""
# The same, printing the error's type and text instead when the build fails.
BUILD_OR_ERROR = (BUILD.replace("print(", "try:\n    print(")
                  + "except Exception as e:\n    print(type(e).__name__, e)\n")


@pytest.mark.parametrize("decimals, factors", [
    ((6, 18), ("1" + "0" * 12, "1" + "0" * 6, "1" + "0" * 18)),
    ((0, 1), ("1", "1", "10")),
    ((18, 18), ("1" + "0" * 18,) * 3),
])
def test_replay_factors_follow_the_token_decimals_of_the_pool_record(tmp_path, decimals, factors):
    cache = fixture_copy(tmp_path)

    def with_decimals(info):
        assert info[4:6] == [6, 18]  # token0_decimals, token1_decimals of USDC/WETH
        info[4:6] = decimals
        return info

    rewrite_cache_file(cache_file(cache, "uniswap_v3_pool_info"), with_decimals)
    done = synthetic.run_module(BUILD, [str(FIXTURE / "backtest.yaml")], KESTRIX_CONFIG=FIXTURE / "data_source.toml",
                                KESTRIX_CACHE_DIR=cache, KESTRIX_CACHE_ACTION="Read")
    assert done.returncode == 0, done.stderr
    loader = generator_of(done.stdout)["cache"]["gen"]
    assert (loader["factor"], loader["factor0"], loader["factor1"]) == factors


def test_call_names_in_lower_case_replay_alike(tmp_path):
    cache = fixture_copy(tmp_path)
    renamed = []

    def lower_case(rows):
        for row in rows:
            renamed.append(row[3])
            row[3] = row[3].lower()
        return rows

    rewrite_cache_file(cache_file(cache, "uniswap_v3_pool_calls"), lower_case)
    assert {"Mint", "Burn", "Swap", "Collect"} == set(renamed)
    _, lower = run_backtest(cache, tmp_path / "lower.log", live=False)
    _, recorded = run_backtest(FIXTURE / "cache", tmp_path / "recorded.log", live=False)
    assert lower == recorded


def test_an_unreadable_row_in_the_first_chunk_fails_the_build(tmp_path):
    cache = fixture_copy(tmp_path)

    def break_the_first_swap(rows):
        next(r for r in rows if r[3] == "Swap")[5].pop("amountSpecified")
        return rows

    rewrite_cache_file(cache_file(cache, "uniswap_v3_pool_calls"), break_the_first_swap)
    done = synthetic.run_module(BUILD_OR_ERROR, [str(FIXTURE / "backtest.yaml")],
                                KESTRIX_CONFIG=FIXTURE / "data_source.toml",
                                KESTRIX_CACHE_DIR=cache, KESTRIX_CACHE_ACTION="Read")
    assert done.stdout.strip() == ("SimulatorBuildError Error when building simulator: "
                                   "Serde json error: missing field `amountSpecified`"), done.stderr


FACTORY_ERROR = FACTORY.replace("sim = builder.build()", "raise SystemExit").replace(
    "pool, generators = corvane", "try:\n    pool, generators = corvane").replace(
    '"Historical": {"address": sys.argv[3]}})', '"Historical": {"address": sys.argv[3]}})\n'
    'except Exception as error:\n    print(type(error).__name__, error)\n    raise SystemExit')

UNKNOWN_POOL = "0x00000000000000000000000000000000000000aa"


@pytest.mark.parametrize("pool, eth_call, positions_status, error, rpc_requests, calls", [
    (UNKNOWN_POOL, None, 0,
     "Pool not found: Asset { address: 0x00000000000000000000000000000000000000aa }", 0, []),
    # Before the pool's deployment the node answers an empty result.
    (POOL, {"result": '"0x"'}, 0, f"Contract {ASSET} not found at block 999", 1, []),
    (POOL, None, 5, "Generic error: gRPC error: gRPC status: status: 'Some requested entity was not found', "
                    "self: \"no such pool\"", 2, [loopback.POOL_POSITIONS]),
])
def test_a_failed_load_builds_nothing_and_caches_nothing_of_the_failing_call(
        tmp_path, stand_ins, pool, eth_call, positions_status, error, rpc_requests, calls):
    server, node = stand_ins
    script = loopback.node_script(loopback.sqrt_price_inside_tick(0), 0, 1_700_000_000)
    if eth_call:
        script["eth_call"] = eth_call
    node.script(script)
    server.script(loopback.POOL_POSITIONS, [loopback.position(0, 60, 3)], code=positions_status,
                  details="no such pool")
    cache = tmp_path / "cache"
    cache.mkdir()
    source = loopback.data_source(tmp_path / "source.toml", server.url, node.url)
    done = synthetic.run_module(FACTORY_ERROR, ["1000", "{}", pool], KESTRIX_CONFIG=source, KESTRIX_CACHE_DIR=cache,
                                KESTRIX_LOG=tmp_path / "calls.log")
    assert done.stdout.strip() == "FactoryError Error factory: " + error, done.stderr
    assert len(node.requests()) == rpc_requests
    assert [c["path"] for c in server.calls()] == calls
    assert list(cache.glob("uniswap_v3_pool_liquidity_positions_by_number-*")) == []


FORGER = r"""
import sys, corvane
POOL, RECIPIENT = sys.argv[1], "0x2222222222222222222222222222222222222222"
time = corvane.SimulationTime.block_range(17000000, 17001999, False)
spot = corvane.SpotOracleBuilder("USDC")
spot.add_custom_process("WETH/USDC", [0, 2_000_000_000], [2000, 2000])
state = corvane.SharedStateBuilder(spot)
pool, generators = corvane.implementations.UniswapV3NativeFactory().build(
    "univ3_usdc_weth_500", time, state, {"Historical": {"address": POOL}})


class Forger:
    # Writes the replay's source on a request that acts for a replayed account.
    def __init__(self):
        self.done = False

    def id(self):
        return "forger"

    def next(self, clock, state, metrics):
        if self.done:
            return [], None
        self.done = True
        swap = {"name": "raw_swap", "args": {"from": RECIPIENT, "zero_for_one": False, "amount_specified": "1000"}}
        return [corvane.TxRequest("univ3_usdc_weth_500", POOL, state.actor_name_to_addr("mallory"), swap)], None


builder = corvane.SimulatorBuilder(time, state)
builder.add_protocol(pool)
for generator in generators:
    builder.add_tx_generator(generator)
builder.add_actor(corvane.ActorBuilder("mallory").with_balance("USDC", 10).with_balance("WETH", 10))
builder.add_tx_generator(Forger())
corvane.activate_log()
builder.build().run()
"""


def test_only_the_replay_generator_acts_for_the_replayed_accounts(tmp_path):
    # The fixture's time, as a block range over synthetic blocks: the same recorded queries.
    done = synthetic.run_module(FORGER, [POOL], KESTRIX_CONFIG=FIXTURE / "data_source.toml",
                                KESTRIX_CACHE_DIR=FIXTURE / "cache", KESTRIX_CACHE_ACTION="Read",
                                KESTRIX_LOG=tmp_path / "calls.log", CORVANE_LOG="warn", NO_COLOR="1")
    assert done.returncode == 0, done.stderr
    output = (done.stdout + done.stderr).splitlines()
    skipped = [line for line in output if " WARN " in line and "Skipping transaction" in line]
    # The forged request is refused; the 300 replayed calls (same source, stamped by their
    # generator) all execute.
    assert len(skipped) == 1, output
    assert skipped[0].endswith("@univ3_usdc_weth_500 (state divergence): the action's `from` differs from the "
                               "request's sender")
    assert all("[Read " in line for line in log_lines(tmp_path / "calls.log"))


def test_read_without_the_positions_file_fails_at_the_positions_step(tmp_path):
    cache = fixture_copy(tmp_path)
    positions = cache_file(cache, "uniswap_v3_pool_liquidity_positions_by_number")
    positions.unlink()
    log = tmp_path / "calls.log"
    done = synthetic.run_module(BUILD_OR_ERROR, [str(FIXTURE / "backtest.yaml")],
                                KESTRIX_CONFIG=FIXTURE / "data_source.toml",
                                KESTRIX_CACHE_DIR=cache, KESTRIX_CACHE_ACTION="Read", KESTRIX_LOG=log)
    assert done.stdout.strip() == (f"SimulatorBuildError Error when building simulator: Generic error: Error reading "
                                   f"cache file '{positions}': No such file or directory (os error 2)"), done.stderr
    # The pool record and the node's answers were read first.
    outcomes = [(text, line.split(" -> ")[1].split(" ")[0].split("(")[0])
                for text, line in zip(call_texts(log), log_lines(log))]
    assert [(t.split("(")[0], o) for t, o in outcomes] == [
        ("CALL blocks_by_number", "Success"), ("CALL uniswap_v3_pool_info", "Success"), ("RPC eth_call", "Success"),
        ("RPC eth_getBlockByNumber", "Success"),
        ("CALL uniswap_v3_pool_liquidity_positions_by_number", "Failure")]


def test_a_recorded_answer_is_quoted_up_to_the_character_across_its_200th_byte(tmp_path):
    cache = fixture_copy(tmp_path)
    [answer_file] = (cache / "rpc" / "eth_call").glob("*.json")
    call, marker, _ = answer_file.read_bytes().split(b"\n", 2)
    # A 200-byte text, not hexadecimal; with its opening quote the answer's 200th byte is the first of "é".
    text = "z" * 198 + "é"
    answer_file.write_bytes(call + b"\n" + marker + b"\n" + b'{"id":0,"payload":"%s"}\n' % text.encode())
    done = synthetic.run_module(BUILD_OR_ERROR, [str(FIXTURE / "backtest.yaml")],
                                KESTRIX_CONFIG=FIXTURE / "data_source.toml",
                                KESTRIX_CACHE_DIR=cache, KESTRIX_CACHE_ACTION="Read")
    assert done.stdout.strip() == ('SimulatorBuildError Error when building simulator: Generic error: '
                                   'invalid eth_call result: "' + "z" * 198), done.stderr
