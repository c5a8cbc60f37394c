"""The README's tutorials and reference, run as a reader runs them: every code block of a chapter in
order, in a fresh interpreter started from the repository root (tests/readme_blocks.py), so the text
and the test cannot drift. Each block is one step; the steps of a chapter run once per session.

Around them, what a reader cannot see in one session: the shipped files are the ones shown, the run
is the same in two processes and another seed moves the prices, nothing listens where the offline
data-source file points, `make demo` prints its table, and the missing `export` line gives the
data-source message.
"""
import json
import math
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys

import pytest
import yaml

import readme_blocks

FIXTURE = pathlib.Path(__file__).resolve().parent / "fixtures" / "backtest"
sys.path.insert(0, str(FIXTURE))
import synthetic  # noqa: E402 - the back-test fixture's data and its loopback stand-ins

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = (ROOT / "README.md").read_text(encoding="utf-8")
TUTORIAL = ROOT / "examples/tutorial.yaml"
OFFLINE = "examples/offline.toml"

CONFIGURED = "Tutorial: a configured simulation, offline"
WRONG = "Tutorial: configurations that are wrong"
BACKTEST = "Tutorial: a back-test of a real pool, replayed offline"
MARKET_DATA = "Tutorial: market data from Python, offline"
BUILTINS = "Tutorial: the exported EVM builtins"
IN_PYTHON = "Building a simulation in Python"
REFERENCE = "Reference"
CHAPTERS = [CONFIGURED, WRONG, BACKTEST, MARKET_DATA, BUILTINS, IN_PYTHON, REFERENCE]
POOL = "univ3_weth_usdc_500"


def environment(**extra):
    """The test's environment without the shell's data-source settings, logging or colours."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("KESTRIX_") and k not in ("CORVANE_LOG", "NO_COLOR")}
    env.update(extra)
    return env


def run_chapter(chapter, *options, **env):
    return subprocess.run([sys.executable, "tests/readme_blocks.py", "README.md", chapter, *options], cwd=ROOT,
                          env=environment(**env), capture_output=True, text=True, timeout=600)


def steps(chapter):
    """(first line, language) of every block of the chapter that runs."""
    return [(line, language) for _, line, language, code in readme_blocks.chapter_blocks(README, chapter)
            if language == "python" or readme_blocks.exports(code)]


STEPS = [(chapter, line) for chapter in CHAPTERS for line, _ in steps(chapter)]


@pytest.fixture(scope="session")
def chapter_runs(tmp_path_factory):
    """Each chapter run once: its output, and the first chapter's observations."""
    runs = {}
    folder = tmp_path_factory.mktemp("chapters")

    def get(chapter):
        if chapter not in runs:
            options = ["--dump", f"result={folder / 'result.json'}"] if chapter == CONFIGURED else []
            extra = {"CORVANE_LOG": "info", "NO_COLOR": "1"} if chapter == REFERENCE else {}
            runs[chapter] = run_chapter(chapter, *options, **extra)
        return runs[chapter]

    get.folder = folder
    return get


@pytest.mark.parametrize("chapter, line", STEPS, ids=[f"{c[:24]}:{line}" for c, line in STEPS])
def test_readme_step(chapter_runs, chapter, line):
    run = chapter_runs(chapter)
    report = run.stdout + run.stderr
    assert f"ok {line}\n" in run.stdout, report


def test_every_chapter_has_steps_and_runs_to_its_end(chapter_runs):
    for chapter in CHAPTERS:
        assert steps(chapter), chapter
        run = chapter_runs(chapter)
        assert run.returncode == 0, run.stdout + run.stderr


# Scenario 1: the configured simulation.

def test_the_configuration_shown_is_the_shipped_file():
    shown = [code for chapter, _, language, code in readme_blocks.blocks(README)
             if chapter == CONFIGURED and language == "yaml"]
    assert shown == [TUTORIAL.read_text()]


def test_the_configuration_holds_what_the_tutorial_describes():
    doc = yaml.safe_load(TUTORIAL.read_text())
    common = doc["common"]
    assert doc["version"] == "1.0.0"
    assert (common["timestamp_end"] - common["timestamp_start"]) // 12 == 50_400
    assert (common["numeraire"], common["block_step_metrics"]) == ("USDC", 100)
    assert (common["use_arbitrageur"], common["arbitrage_block_frequency"]) == (True, 1)
    pools = doc["simulation_environment"]["protocols_to_simulate"]["uniswap_v3"]["initial_state"]["custom_state"]
    pool = pools["pools"][0]
    assert (pool["pool_name"], pool["fee_tier"], pool["decimals0"], pool["decimals1"]) == (POOL, 0.0005, 18, 6)
    gbm = doc["spot"]["spot_list"][0]["gbm"]
    assert (gbm["s0"], gbm["mu"], gbm["vol"]) == (2000, 0, 0.6)
    (lp,) = doc["actors"]
    assert lp["name"] == "lp" and set(lp["wallet"]) == {"WETH", "USDC"}
    assert lp["strategy"]["timed_events"][0]["actions"][0]["name"] == "mint"
    swap = lp["strategy"]["continuous_events"][0]["actions"][0]
    assert swap["name"] == "swap" and swap["condition"].startswith(f"{POOL}.dex_spot")


def test_nothing_listens_on_the_offline_data_source_port():
    url = re.search(r'url = "http://([\d.]+):(\d+)"', (ROOT / OFFLINE).read_text())
    host, port = url.group(1), int(url.group(2))
    assert host == "127.0.0.1"
    with socket.socket() as probe, pytest.raises(ConnectionRefusedError):
        probe.settimeout(5)
        probe.connect((host, port))


OBSERVE = """
import json, sys, corvane
result = corvane.SimulatorConfig.from_yaml(sys.stdin.read()).build().run_to_dict()
json.dump(result, sys.stdout)
"""


def observe(text):
    """The observations of a configuration, from a fresh interpreter under the offline data source."""
    run = subprocess.run([sys.executable, "-c", OBSERVE], input=text, cwd=ROOT, capture_output=True, text=True,
                         env=environment(KESTRIX_CONFIG=OFFLINE), timeout=600)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def test_observations_are_the_same_in_two_processes(chapter_runs):
    assert chapter_runs(CONFIGURED).returncode == 0
    in_readme = json.loads((chapter_runs.folder / "result.json").read_text())
    again = observe(TUTORIAL.read_text())
    assert len(in_readme[f"{POOL}.dex_spot"]["values"]) == 505
    assert again == in_readme


def test_another_seed_gives_other_prices():
    text = TUTORIAL.read_text()
    assert "  seed: 7\n" in text
    first = observe(text)
    other = observe(text.replace("  seed: 7\n", "  seed: 8\n"))
    market = 'common.market_spot:{pair="WETH/USDC"}'
    assert first[market]["values"][0] != other[market]["values"][0]
    assert first[market]["block_timestamps"] == other[market]["block_timestamps"]


LP_WALLET = """
import json, sys, corvane
sim = corvane.SimulatorConfig.from_yaml(sys.stdin.read()).build()
result = sim.run_to_dict()
wallets = json.loads(sim.to_json())["inner"]["shared_state"]["address_book"]["wallets"]
(lp,) = [w for w in wallets.values() if w["actor_name"] == "lp"]
json.dump({"result": result, "holdings": {k: v["value"] for k, v in lp["holdings"].items()}}, sys.stdout)
"""


def run_with_wallet(text):
    """The observations and the LP's holdings (smallest units) after the run."""
    run = subprocess.run([sys.executable, "-c", LP_WALLET], input=text, cwd=ROOT, capture_output=True, text=True,
                         env=environment(KESTRIX_CONFIG=OFFLINE), timeout=600)
    assert run.returncode == 0, run.stderr
    out = json.loads(run.stdout)
    return out["result"], out["holdings"]


def sales_in(holdings):
    """The LP's sales of 1 WETH: 200 WETH less the 50 minted (and what rounding of the mint left)."""
    sold = 150 - int(holdings["WETH"]) / 10**18
    assert sold == pytest.approx(round(sold), abs=1e-9)
    return round(sold)


def test_with_the_arbitrager_the_pool_follows_the_market_and_the_lp_sells_above_1950():
    result, holdings = run_with_wallet(TUTORIAL.read_text())
    price = result[f"{POOL}.dex_spot"]["values"]
    market = result['common.market_spot:{pair="WETH/USDC"}']["values"]
    assert len(price) == len(market) == 505
    assert max(abs(p / m - 1) for p, m in zip(price[1:], market[1:])) < 0.01
    returns = [math.log(b / a) for a, b in zip(price, price[1:])]
    mean = sum(returns) / len(returns)
    annual = math.sqrt(sum((r - mean) ** 2 for r in returns) / (len(returns) - 1) * 2_628_000 / 100)
    assert abs(annual - 0.6) < 0.1
    minted = result[f'lp.{POOL}.token_amount:{{position="lp1", token="WETH"}}']["values"]
    assert round(minted[0], 9) == 50
    # Sold at most once per 100 blocks, and only while the pool was above 1,950 at some observation.
    sales = sales_in(holdings)
    assert 1 <= sales <= 504
    assert sales <= sum(1 for p in price if p > 1950) + 50


def test_without_the_arbitrager_the_price_stays_where_the_lps_sales_left_it():
    # Only the LP's sales of 1 WETH (0.9995 after the 0.05 % fee) move the pool: they go on while
    # its price is above 1,950 and stop at the first observation below.
    text = TUTORIAL.read_text()
    assert "use_arbitrageur: true" in text
    result, holdings = run_with_wallet(text.replace("use_arbitrageur: true", "use_arbitrageur: false"))
    price = result[f"{POOL}.dex_spot"]["values"]
    volume = result[f'{POOL}.total_volume:{{token="WETH"}}']["values"]
    sales = sales_in(holdings)
    assert sales >= 1 and volume[-1] == pytest.approx(0.9995 * sales)
    stop = next(i for i, p in enumerate(price) if p <= 1950)
    assert all(p > 1950 for p in price[:stop])
    assert set(price[stop:]) == {price[stop]}
    assert volume[stop:] == [volume[-1]] * (len(volume) - stop)


def test_the_build_without_the_export_line_names_the_variable():
    run = run_chapter(CONFIGURED, "--skip-exports")
    assert run.returncode == 1
    assert "SimulatorBuilderError: Error when creating builder: Generic error: KESTRIX_CONFIG environment " \
           "variable not set" in run.stdout, run.stdout


DEMO_LAST_LINE = re.compile(r"^calibrated volatility \d+\.\d\d \(configured 0\.60\)$")


def test_make_demo_runs_the_tutorial_offline_and_ends_with_the_calibration(tmp_path):
    # A stand-in cmake: the module is already built; make runs the demo as a new user's shell does,
    # with a data-source setting of its own that the demo must not use.
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    (stubs / "cmake").write_text("#!/bin/sh\nexit 0\n")
    (stubs / "cmake").chmod(0o755)
    env = environment(PATH=f"{stubs}:{os.environ['PATH']}", KESTRIX_CONFIG="/nonexistent.toml")
    env.pop("PYTHONPATH", None)
    run = subprocess.run(["make", "-s", "-C", str(ROOT), "-o", "deps", "demo", f"PYTHON={sys.executable}"],
                         env=env, capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith("corvane ") and lines[1].startswith("wall time: build ")
    assert [line.split("  ")[0] for line in lines[2:-1]] == [
        "observations", "LP value first (USDC)", "LP value last (USDC)", "LP fees (USDC)",
        "LP loss-versus-rebalancing (USDC)", "LP max drawdown", "LP Sharpe ratio (per observation)",
        "LP value at risk 95 % (per observation)", "pool price p05 / p50 / p95"]
    assert lines[2].split()[-1] == "505"
    assert DEMO_LAST_LINE.match(lines[-1]), lines[-1]


def test_the_python_demo_runs():
    run = subprocess.run([sys.executable, "examples/python_demo.py"], cwd=ROOT, env=environment(),
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith("corvane ") and "50,000 blocks" in lines[0]
    assert [int(line.split()[0]) for line in lines[2:]] == list(range(0, 50_001, 10_000))


# The reference: what a failed request logs is what the README shows.

def test_the_failed_request_logs_the_lines_shown(chapter_runs):
    run = chapter_runs(REFERENCE)
    shown = [code for chapter, _, language, code in readme_blocks.blocks(README)
             if chapter == REFERENCE and language == "text"]
    assert len(shown) == 1
    logged = [re.sub(r"^\S+Z ", "", line) for line in run.stdout.splitlines()]
    for line in shown[0].splitlines():
        assert line in logged, (line, run.stdout)


# Scenario 3: the back-test, recorded anew against the loopback stand-ins and replayed offline.

BACKTEST_RUN = r"""
import json, sys, corvane
sim = corvane.SimulatorConfig.from_yaml(open(sys.argv[1]).read()).build()
steps = [[s.block, {k: str(v) for k, v in s.observables.items()}] for s in sim]
blocks = corvane.kestrix.KestrixDataProvider().blocks_by_number("Ethereum", 16999999, 17001999).move_as_dict()
print(json.dumps({"steps": steps, "blocks": blocks}, default=str))
"""
API_KEY = "tutorial-key-0b7e"


def test_the_backtest_recorded_anew_under_write_observes_what_the_offline_replay_observes(tmp_path):
    written, write_log = tmp_path / "written", tmp_path / "write.log"
    live = synthetic.run_live(BACKTEST_RUN, [str(FIXTURE / "backtest.yaml")], written, write_log, api_key=API_KEY)
    assert live.returncode == 0, live.stderr
    copy = tmp_path / "copy"
    shutil.copytree(FIXTURE / "cache", copy)
    read_log = tmp_path / "read.log"
    offline = synthetic.run_module(BACKTEST_RUN, [str(FIXTURE / "backtest.yaml")],
                                   KESTRIX_CONFIG=FIXTURE / "data_source.toml", KESTRIX_CACHE_DIR=copy,
                                   KESTRIX_CACHE_ACTION="Read", KESTRIX_LOG=read_log)
    assert offline.returncode == 0, offline.stderr
    observed = json.loads(offline.stdout)
    assert [block for block, _ in observed["steps"]] == list(range(17_000_000, 17_002_000, 100))
    assert observed["blocks"]["number"] == list(range(16_999_999, 17_002_000))
    # The simulator's and the provider's answers, live and offline.
    assert json.loads(live.stdout) == observed
    calls = [line.split(": ", 1)[1].split(" -> ")[0] for line in read_log.read_text().splitlines()]
    assert calls == [line.split(": ", 1)[1].split(" -> ")[0] for line in write_log.read_text().splitlines()]
    blocks = "CALL blocks_by_number(blockchain = Ethereum, begin = 16999999, end = Some(17001999))"
    assert calls[-1] == calls[0] == blocks
    assert all("[Write " in line for line in write_log.read_text().splitlines())
    # The key of the data-source file is in no file the run wrote, nor in its output.
    files = [p for p in written.rglob("*") if p.is_file()] + [write_log]
    assert [p for p in files if API_KEY.encode() in p.read_bytes()] == []
    assert API_KEY not in live.stdout + live.stderr


@pytest.mark.parametrize("chapter", [BACKTEST, MARKET_DATA])
def test_the_chapters_on_the_recorded_cache_leave_the_fixture_as_it_was(chapter):
    before = {p: p.read_bytes() for p in (FIXTURE / "cache").rglob("*") if p.is_file()}
    run = run_chapter(chapter)
    assert run.returncode == 0, run.stdout
    assert {p: p.read_bytes() for p in (FIXTURE / "cache").rglob("*") if p.is_file()} == before


# Scenario 4: market data from Python, recorded anew against the loopback stand-ins and read offline.

def answer_files(log):
    """{call text: (where it came from, the file's name)} of a call log."""
    out = {}
    for line in log.read_text().splitlines():
        text, answer = line.split(": ", 1)[1].split(" -> ")
        action, path = answer.rsplit("[", 1)[1].rstrip("]").split(" ", 1)
        out[text] = (action, pathlib.Path(path).name)
    return out


def test_market_data_from_python_recorded_anew_answers_what_the_offline_cache_answers(tmp_path):
    live = synthetic.run_live(synthetic.PROVIDER_CALLS, [], tmp_path / "written", tmp_path / "write.log",
                              api_key=API_KEY)
    assert live.returncode == 0, live.stderr
    assert API_KEY not in live.stdout + live.stderr
    copy = tmp_path / "copy"
    shutil.copytree(FIXTURE / "cache", copy)
    offline_log = tmp_path / "read.log"
    offline = synthetic.run_module(synthetic.PROVIDER_CALLS, KESTRIX_CONFIG=FIXTURE / "data_source.toml",
                                   KESTRIX_CACHE_DIR=copy, KESTRIX_CACHE_ACTION="Read", KESTRIX_LOG=offline_log)
    assert offline.returncode == 0, offline.stderr
    answers = json.loads(offline.stdout)
    assert json.loads(live.stdout) == answers
    # The answers are the synthetic data: WETH's record, the back-test's block times and its pool's
    # rates (the square-root price as a float, squared, USDC's 6 decimals against WETH's 18).
    assert answers["token"].startswith("TokenInfo(address='0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2'")
    assert answers["pair"]["spot"] == ["USDC", "WETH"]
    assert answers["blocks"] == {"number": list(range(16_999_999, 17_002_000)),
                                 "timestamp": [synthetic.timestamp(n) for n in range(16_999_999, 17_002_000)]}
    rates = synthetic.Data().rates
    assert len(rates) == 400 and [n for n, _ in rates] == list(range(17_000_000, 17_002_000, 5))
    assert answers["spot"][1] == pytest.approx([(p / 2**96) ** 2 * 1e-12 for _, p in rates], rel=1e-12)
    # The same calls, written live and read offline; every offline answer from the fixture's files.
    written, read = answer_files(tmp_path / "write.log"), answer_files(offline_log)
    assert list(read) == list(written) and len(read) == 6
    assert {action for action, _ in written.values()} == {"Write"}
    assert {action for action, _ in read.values()} == {"Read"}
    assert {name for _, name in read.values()} == {name for _, name in written.values()}
    assert [p for p in (tmp_path / "written").rglob("*") if API_KEY.encode() in p.read_bytes()] == []


def test_the_simulators_calls_are_answered_from_its_own_cache_files(tmp_path):
    # The back-test and then the provider, each under Read over one copy of the fixture: the calls
    # the simulator made (same call texts) are answered from the files it read itself.
    copy = tmp_path / "copy"
    shutil.copytree(FIXTURE / "cache", copy)
    logs = {}
    for name, program, args in (("simulator", BACKTEST_RUN, [str(FIXTURE / "backtest.yaml")]),
                                ("provider", synthetic.PROVIDER_CALLS, [])):
        logs[name] = tmp_path / f"{name}.log"
        done = synthetic.run_module(program, args, KESTRIX_CONFIG=FIXTURE / "data_source.toml",
                                    KESTRIX_CACHE_DIR=copy, KESTRIX_CACHE_ACTION="Read", KESTRIX_LOG=logs[name])
        assert done.returncode == 0, done.stderr
    simulator, provider = answer_files(logs["simulator"]), answer_files(logs["provider"])
    shared = [text for text in provider if text in simulator]
    assert shared == ["CALL blocks_by_number(blockchain = Ethereum, begin = 16999999, end = Some(17001999))"]
    assert [provider[text] for text in shared] == [simulator[text] for text in shared]
    # Between them, the two read every file of the fixture, and only those.
    fixture = {p.name for p in (FIXTURE / "cache").rglob("*") if p.is_file()}
    assert {name for _, name in [*simulator.values(), *provider.values()]} == fixture
    assert {action for action, _ in [*simulator.values(), *provider.values()]} == {"Read"}


def test_every_python_block_of_the_readme_is_run_here():
    chapters = {chapter for chapter, _, language, _ in readme_blocks.blocks(README) if language == "python"}
    assert chapters <= set(CHAPTERS), chapters - set(CHAPTERS)


def test_the_readme_keeps_two_set_up_commands():
    quick = [code for chapter, _, language, code in readme_blocks.blocks(README)
             if chapter == "Quick start" and language == "sh"]
    assert [line.split("#")[0].strip() for line in quick[0].splitlines()] == ["make demo", "make test"]
