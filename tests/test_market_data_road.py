"""Market data in the running module: the client the module installs at import, token metadata
through its cached query, and configured runs over market data.

Every run happens in a fresh interpreter with its own KESTRIX_* variables (the module reads its
data context once per process, at the first query). The market-data service is the loopback
stand-in src/market/service/testing/market_data_server.py, started in a process of its own; the cache
directories and call logs are real files of each test.
"""

import json
import os
import pathlib
import subprocess
import sys

import pytest
import yaml

from loopback import EXCHANGE_RATES, MarketDataServer, block, exchange_rate

ROOT = pathlib.Path(__file__).resolve().parent.parent
OFFLINE = ROOT / "examples" / "offline.toml"
TESTDATA = ROOT / "src" / "config" / "testdata"

BLOCKS_BY_NUMBER = "/chain.v1.BlockService/GetBlocksByNumber"


# --- the loopback service ----------------------------------------------------------------------

@pytest.fixture
def server():
    s = MarketDataServer()
    yield s
    s.stop()


def rate(number, k):
    """An ExchangeRate message of a block at the square-root price k * 2^96."""
    return exchange_rate(number, k << 96)


# --- runs in fresh interpreters ------------------------------------------------------------------

def run_module(code, **env):
    """Runs `code` with the module in a fresh interpreter, with no KESTRIX_* variable but `env`'s."""
    environment = {k: v for k, v in os.environ.items()
                   if not k.startswith("KESTRIX_") and k not in ("CORVANE_LOG", "NO_COLOR")}
    environment.update({k: str(v) for k, v in env.items()})
    done = subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True, text=True,
                          timeout=300)
    return done


BUILD_AND_RUN = """
import json, sys, corvane
try:
    sim = corvane.SimulatorConfig.from_json(open(sys.argv[1] if len(sys.argv) > 1 else {path!r}).read()).build()
    print(json.dumps({{"ok": sim.run_to_dict()}}, sort_keys=True, default=repr))
except BaseException as e:
    print(json.dumps({{"error": f"{{type(e).__name__}}: {{e}}"}}))
"""


def build_and_run(config, tmp_path, **env):
    path = tmp_path / "config.json"
    path.write_text(json.dumps(config))
    done = run_module(BUILD_AND_RUN.format(path=str(path)), **env)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def log_lines(path):
    return path.read_text().splitlines() if path.exists() else []


def source_file(tmp_path, server):
    path = tmp_path / "source.toml"
    path.write_text(f'[grpc]\nurl = "http://127.0.0.1:{server.port}"\n')
    return path


def fixture_config():
    return yaml.safe_load((TESTDATA / "simulation.yaml").read_text())


def block_range_config(start, end, spot=None):
    """A simulation environment over real blocks: the fixture's pool and actor, the given spot."""
    config = fixture_config()
    config["common"] = {"block_number_start": start, "block_number_end": end, "numeraire": "USDC"}
    if spot is not None:
        config["spot"] = {"spot_list": [spot]}
    return config


# --- the installed client -------------------------------------------------------------------------

def test_import_reads_no_data_source_file(tmp_path):
    # The file KESTRIX_CONFIG names is written only after the import; the first query reads it.
    source = tmp_path / "later.toml"
    log = tmp_path / "calls.log"
    code = ADD_ACTOR.replace("import corvane\n", f"import corvane, shutil\nshutil.copy({str(OFFLINE)!r}, {str(source)!r})\n")
    done = run_module(code, KESTRIX_CONFIG=source, KESTRIX_LOG=log)
    assert done.stdout.strip() == "added", done.stderr
    assert "CALL token_info(blockchain = Ethereum, descriptor = LINK) -> Success" in log.read_text()


# --- end to end -----------------------------------------------------------------------------------

def test_gbm_configuration_runs_offline_with_the_offline_data_source(tmp_path):
    config = fixture_config()
    assert "gbm" in config["spot"]["spot_list"][0]
    config["actors"][0]["wallet"]["LINK"] = 5
    log = tmp_path / "calls.log"
    outcome = build_and_run(config, tmp_path, KESTRIX_CONFIG=OFFLINE, KESTRIX_LOG=log)
    # The service's port is closed: any connection would fail the run.
    assert "ok" in outcome, outcome
    assert outcome["ok"]
    calls = [line.split(": CALL ", 1)[1].split(" -> ")[0] for line in log_lines(log)]
    assert calls[0] == "uniswap_v3_token_pair_pools(token0 = WETH, token1 = Some(USDC))"
    assert calls[1].startswith("uniswap_v3_pool_info(contract = Asset { address: 0x")
    assert "token_info(blockchain = Ethereum, descriptor = LINK)" in calls
    assert all("-> Success" in line for line in log_lines(log))


def test_a_stochastic_price_is_of_its_configured_pair_over_a_pool_quoted_the_other_way(tmp_path):
    # The fixture's GBM prices WETH/USDC from 2000; the table's pool for the pair lists USDC first.
    outcome = build_and_run(fixture_config(), tmp_path, KESTRIX_CONFIG=OFFLINE)
    assert "ok" in outcome, outcome
    weth_in_usdc = outcome["ok"]['common.market_spot:{pair="WETH/USDC"}']["values"]
    usdc_in_weth = outcome["ok"]['common.market_spot:{pair="USDC/WETH"}']["values"]
    assert 1900 < weth_in_usdc[0] < 2100
    assert usdc_in_weth[0] == pytest.approx(1 / weth_in_usdc[0], rel=1e-12)


@pytest.mark.parametrize("with_source", [False, True])
def test_pool_factory_takes_token_decimals_from_the_token_metadata(tmp_path, with_source):
    config = fixture_config()
    config["spot"]["spot_list"] = [{"name": "WETH/USDC", "custom": {"timestamps": [0, 2_000_000_000],
                                                                    "path": [2000, 2000]}}]
    pool = config["simulation_environment"]["protocols_to_simulate"]["uniswap_v3"]["initial_state"]["custom_state"]
    for key in ("decimals0", "decimals1"):
        del pool["pools"][0][key]
    config["actors"] = []  # only the factory asks for token metadata
    log = tmp_path / "calls.log"
    env = {"KESTRIX_CONFIG": OFFLINE} if with_source else {}
    outcome = build_and_run(config, tmp_path, KESTRIX_LOG=log, **env)
    assert "ok" in outcome, outcome
    # Without a data-source file the table inside the module answers, without a query.
    calls = [line.split(": CALL ", 1)[1].split(" -> ")[0] for line in log_lines(log)]
    want = ["token_info(blockchain = Ethereum, descriptor = WETH)", "token_info(blockchain = Ethereum, descriptor = USDC)"]
    assert calls == (want if with_source else [])


def test_same_configuration_needs_the_data_source_for_its_pool(tmp_path):
    outcome = build_and_run(fixture_config(), tmp_path)
    assert outcome == {"error": "SimulatorBuilderError: Error when creating builder: Generic error: "
                                "KESTRIX_CONFIG environment variable not set"}


def test_block_range_and_historical_spot_replay_offline_from_the_cache(tmp_path, server):
    start, end = 1_000_000, 1_250_000  # 250,000 blocks: three chunks of exchange rates
    t = 1_700_000_000
    server.script(BLOCKS_BY_NUMBER, [block(start - 1, t - 12), block(start, t), block(end, t + 12 * (end - start))])
    server.script(EXCHANGE_RATES, [rate(start, 2), rate(start + 150_000, 3)])
    config = block_range_config(start, end, {"name": "WETH/USDC", "historical": {}})
    cache = tmp_path / "cache"
    cache.mkdir()
    env = {"KESTRIX_CONFIG": source_file(tmp_path, server), "KESTRIX_CACHE_DIR": cache}
    written = build_and_run(config, tmp_path, KESTRIX_CACHE_ACTION="Write", KESTRIX_LOG=tmp_path / "write.log", **env)
    assert "ok" in written, written
    chunks = [c for c in server.calls() if c["path"] == EXCHANGE_RATES]
    assert len(chunks) == 3
    # The pool (USDC/WETH, 6 and 18 decimals) at the square-root prices 2 * 2^96, then 3 * 2^96 from
    # block start + 150,000 on, observed every 2,500 blocks: WETH in USDC is 1 / (k^2 * 10^-12).
    spot = written["ok"]['common.market_spot:{pair="WETH/USDC"}']["values"]
    assert spot[0] == spot[59] == pytest.approx(1 / 4e-12, rel=1e-12)
    assert spot[60] == spot[-1] == pytest.approx(1 / 9e-12, rel=1e-12)
    server.stop()
    read = build_and_run(config, tmp_path, KESTRIX_CACHE_ACTION="Read", KESTRIX_LOG=tmp_path / "read.log", **env)
    assert read == written
    lines = log_lines(tmp_path / "read.log")
    assert len(lines) == len(log_lines(tmp_path / "write.log")) >= 5
    assert all("[Read " in line for line in lines), lines
    calls = [line.split(": CALL ", 1)[1].split(" -> ")[0] for line in lines]
    assert calls[0] == "blocks_by_number(blockchain = Ethereum, begin = 999999, end = Some(1250000))"
    rates = [c for c in calls if c.startswith("uniswap_v3_pool_exchange_rate(")]
    assert [r.split("begin = ")[1].split(", limit")[0] for r in rates] == [
        "BlockNumber(999999), end = Some(BlockNumber(1099998))",
        "BlockNumber(1099999), end = Some(BlockNumber(1199998))",
        "BlockNumber(1199999), end = Some(BlockNumber(1250000))"]


def test_exchange_rate_chunk_keeps_the_first_row_of_a_block_in_block_order(tmp_path, server):
    t = 1_700_000_000
    server.script(BLOCKS_BY_NUMBER, [block(n, t + 12 * n) for n in (4, 5, 6, 7)])
    # Blocks 7, 5, 5, 6 at the rates a, b, c, d (square-root prices 1, 2, 3, 4 times 2^96).
    server.script(EXCHANGE_RATES, [rate(7, 1), rate(5, 2), rate(5, 3), rate(6, 4)])
    config = block_range_config(5, 7, {"name": "WETH/USDC", "historical": {}})
    config["common"]["block_step_metrics"] = 1
    outcome = build_and_run(config, tmp_path, KESTRIX_CONFIG=source_file(tmp_path, server))
    spot = outcome["ok"]['common.market_spot:{pair="WETH/USDC"}']
    # Blocks 5 (b), 6 (d), 7 (a); WETH in USDC is 1 / (k^2 * 10^-12).
    assert spot["block_timestamps"] == [t + 60, t + 72, t + 84]
    assert spot["values"] == pytest.approx([1 / 4e-12, 1 / 16e-12, 1 / 1e-12], rel=1e-12)


def spot_path(config, tmp_path, pair="WETH/USDC"):
    outcome = build_and_run(config, tmp_path, KESTRIX_CONFIG=OFFLINE)
    assert "ok" in outcome, outcome
    return outcome["ok"][f'common.market_spot:{{pair="{pair}"}}']["values"]


def test_stochastic_entries_are_seeded_by_the_seed_and_their_position(tmp_path):
    config = fixture_config()
    gbm = config["spot"]["spot_list"][0]
    paths = {}
    for seed in (0, 3):
        config["simulation_environment"]["seed"] = seed
        paths[seed] = spot_path(config, tmp_path)
    assert paths[0] != paths[3]
    # The same process at position 1 (after another pair's) moves otherwise than at position 0; an
    # entry after it changes nothing of it.
    config["simulation_environment"]["seed"] = 0
    config["spot"]["spot_list"] = [dict(gbm, name="WBTC/USDC"), gbm]
    assert spot_path(config, tmp_path) != paths[0]
    config["spot"]["spot_list"] = [gbm, dict(gbm, name="WBTC/USDC")]
    assert spot_path(config, tmp_path) == paths[0]


def test_white_noise_calibrated_from_history_is_refused(tmp_path):
    config = fixture_config()
    config["spot"]["spot_list"] = [{"name": "WETH/USDC", "wgn": {"calibrate": True}}]
    assert build_and_run(config, tmp_path, KESTRIX_CONFIG=OFFLINE) == {
        "error": "SimulatorBuilderError: Error when creating builder: Generic error: "
                 "white noise calibration from history is not supported: give s0, mean and vol"}


# --- errors as a user sees them -------------------------------------------------------------------

def test_block_range_without_a_data_source_file(tmp_path):
    outcome = build_and_run(block_range_config(10, 20, {"name": "WETH/USDC", "custom": {
        "timestamps": [0, 2_000_000_000], "path": [2000, 2000]}}), tmp_path)
    assert outcome["error"].startswith("SimulatorBuilderError: ")
    assert "KESTRIX_CONFIG environment variable not set" in outcome["error"]


BLOCK_RANGE = """
import corvane
try:
    corvane.SimulationTime.block_range({start}, {stop}, True)
    print("ok")
except BaseException as e:
    print(f"{{type(e).__name__}}: {{e}}")
"""


@pytest.mark.parametrize("start, stop, status, text", [
    # The query's own check of the range, before anything is sent.
    (20, 10, None,
     "Generic error: gRPC error: Invalid argument: end_block must be greater than or equal to start_block"),
    # The service's refusal, in the client's status text.
    (10, 20, "end_block must be greater than or equal to start_block",
     "Generic error: gRPC error: gRPC status: status: 'Client specified an invalid argument', "
     "self: \"end_block must be greater than or equal to start_block\""),
])
def test_block_query_failing_live_caches_nothing(tmp_path, server, start, stop, status, text):
    if status:
        server.script(BLOCKS_BY_NUMBER, code=3, details=status)
    cache = tmp_path / "cache"
    cache.mkdir()
    done = run_module(BLOCK_RANGE.format(start=start, stop=stop), KESTRIX_CONFIG=source_file(tmp_path, server),
                      KESTRIX_CACHE_DIR=cache)
    assert done.stdout.strip() == "SimulatorBuilderError: Error when creating builder: " + text, done.stderr
    assert list(cache.iterdir()) == []
    assert len(server.calls()) == (1 if status else 0)


def test_read_action_with_a_missing_file(tmp_path):
    cache = tmp_path / "cache"
    cache.mkdir()
    outcome = build_and_run(block_range_config(10, 20), tmp_path, KESTRIX_CONFIG=OFFLINE, KESTRIX_CACHE_DIR=cache,
                            KESTRIX_CACHE_ACTION="Read")
    assert f"Generic error: Error reading cache file '{cache}/blocks_by_number-" in outcome["error"], outcome
    assert outcome["error"].endswith("': No such file or directory (os error 2)")


def test_wallet_token_unknown_to_the_table(tmp_path):
    # Every token with a default is in the table, so the defaults only stand in after a failed
    # query; a token unknown to both fails.
    token, error = "NOPE", "SimulatorBuildError: Error when building simulator: Unknown token symbol NOPE"
    config = fixture_config()
    config["spot"]["spot_list"] = [{"name": "WETH/USDC", "custom": {"timestamps": [0, 2_000_000_000],
                                                                    "path": [2000, 2000]}}]
    config["actors"][0]["wallet"] = {token: 1}
    cache = tmp_path / "cache"
    cache.mkdir()
    log = tmp_path / "calls.log"
    outcome = build_and_run(config, tmp_path, KESTRIX_CONFIG=OFFLINE, KESTRIX_CACHE_DIR=cache, KESTRIX_LOG=log)
    assert outcome == {"error": error}
    # The absent record is a result, cached under the default action (Cache): a nil payload.
    call = f"token_info(blockchain = Ethereum, descriptor = {token})"
    files = {f.read_bytes().split(b"\n", 1)[0].decode(): f.read_bytes() for f in cache.iterdir()}
    assert files[call].endswith(b"\xc0")
    assert any(f"CALL {call} -> Success" in line for line in log_lines(log))


# --- SimulatorBuilder.add_actor ------------------------------------------------------------------

ADD_ACTOR = """
import corvane
time = corvane.SimulationTime.block_range(0, 10, False)
spot = corvane.SpotOracleBuilder("USDC")
state = corvane.SharedStateBuilder(spot)
builder = corvane.SimulatorBuilder(time, state)
handle = builder.add_actor(corvane.ActorBuilder("alice").with_balance("LINK", 5))
print("added")
"""


@pytest.mark.parametrize("with_source", [False, True])
def test_add_actor_with_link(tmp_path, with_source):
    log = tmp_path / "calls.log"
    env = {"KESTRIX_CONFIG": OFFLINE, "KESTRIX_LOG": log} if with_source else {"KESTRIX_LOG": log}
    done = run_module(ADD_ACTOR, **env)
    assert done.stdout.strip() == "added", done.stderr
    expected = ["token_info(blockchain = Ethereum, descriptor = LINK)"] if with_source else []
    assert [line.split(": CALL ", 1)[1].split(" -> ")[0] for line in log_lines(log)] == expected
