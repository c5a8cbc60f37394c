"""SimulationTime, SimulationClock, RefSimulationTime, SpotOracleBuilder and SharedStateBuilder.

Clocks are only ever lent by the engine; the test-only probe module carries its own copies of these
classes and lends a simulation time to a clock the way the engine does around a call, and installs a
market-data client that answers from the test's rows.
"""
import datetime
import pathlib
import sys

import pytest

import corvane
from run_support import raised_text as outcome

sys.path.insert(0, str(pathlib.Path(corvane.__file__).resolve().parent.parent / "python_tests"))
probe = pytest.importorskip("_corvane_kit_probe")

UTC = datetime.timezone.utc
ORIGIN = datetime.datetime(2015, 7, 30, 15, 26, 13, tzinfo=UTC)  # block 0 of the synthetic chain
ORIGIN_TS = 1438269973
POISONED = "Poisonable pointer is poisoned, reference has been accessed after lifetime end"




def with_clock(time, block, body):
    return probe.lend_clock(time, block, body)


# --- SimulationTime ---------------------------------------------------------------------------

def test_block_range_keeps_its_bounds_unchecked():
    for start, stop in [(100, 200), (200, 100)]:
        t = corvane.SimulationTime.block_range(start, stop, False)
        assert (t.start_block(), t.stop_block()) == (start, stop)


@pytest.mark.parametrize("start, end, blocks", [
    (ORIGIN, datetime.datetime(2015, 7, 30, 15, 28, 13, tzinfo=UTC), (0, 10)),
    (datetime.datetime(2015, 7, 30, 15, 0, tzinfo=UTC), datetime.datetime(2015, 7, 30, 15, 27, 12, tzinfo=UTC), (0, 4)),
])
def test_timestamp_range_over_synthetic_blocks(start, end, blocks):
    t = corvane.SimulationTime.timestamp_range(start, end, False)
    assert (t.start_block(), t.stop_block()) == blocks


@pytest.mark.parametrize("call, text", [
    (lambda: corvane.SimulationTime.timestamp_range(datetime.datetime(2015, 7, 30), ORIGIN, False),
     "TypeError: argument 'start_timestamp': expected a datetime with non-None tzinfo"),
    (lambda: corvane.SimulationTime.timestamp_range(
        ORIGIN, datetime.datetime(2015, 7, 30, tzinfo=datetime.timezone(datetime.timedelta(0), "Z")), False),
     "ValueError: expected datetime.timezone.utc"),
    (lambda: corvane.SimulationTime.block_range(1, 2, 1),
     "TypeError: argument 'historical': 'int' object cannot be cast as 'bool'"),
    (lambda: corvane.SimulationTime.block_range(-1, 2, False),
     "OverflowError: argument 'start_block': can't convert negative int to unsigned"),
])
def test_argument_errors(call, text):
    assert outcome(call) == text


# --- SimulationClock and RefSimulationTime over synthetic blocks --------------------------------

def test_clock_at_block_100_of_a_synthetic_run():
    def body(clock):
        return (clock.current_block(), clock.previous_observable_block(), clock.current_time(),
                clock.elapsed_time(), repr(clock))

    t = probe.SimulationTime.block_range(0, 200, False)
    assert with_clock(t, 100, body) == (
        100, 99, datetime.datetime(2015, 7, 30, 15, 46, 13, tzinfo=UTC), datetime.timedelta(seconds=1200),
        "SimulationClock { current_block: 100 }")
    assert with_clock(t, 0, lambda c: c.previous_observable_block()) == 0
    # Before the start block the elapsed time is negative.
    late = probe.SimulationTime.block_range(10, 20, False)
    assert with_clock(late, 4, lambda c: c.elapsed_time()) == datetime.timedelta(seconds=-72)


def test_ref_simulation_time_over_synthetic_blocks():
    def body(clock):
        r = clock.simulation_time()
        return [r.start_block(), r.stop_block(), r.start_time(), r.first_block(), r.first_time(), r.time_at(1),
                r.timestamp_at(0), r.block_at_timestamp(ORIGIN_TS + 119), r.block_at_timestamp(ORIGIN_TS + 120),
                r.block_at_timestamp(0), r.block_at(ORIGIN + datetime.timedelta(seconds=25)),
                r.clock_at(5).current_block(), repr(r)]

    t = probe.SimulationTime.block_range(7, 300, False)
    assert with_clock(t, 50, body) == [
        7, 300, datetime.datetime(2015, 7, 30, 15, 27, 37, tzinfo=UTC), 0, ORIGIN,
        datetime.datetime(2015, 7, 30, 15, 26, 25, tzinfo=UTC), ORIGIN_TS, 9, 10, 0, 2, 5,
        "SimulationTime { start_block: 7, stop_block: Some(300) }"]
    assert ORIGIN.timestamp() == ORIGIN_TS


@pytest.mark.parametrize("call, text", [
    (lambda r: r.block_at(datetime.datetime(2015, 7, 30)),
     "TypeError: argument 'time': expected a datetime with non-None tzinfo"),
    (lambda r: r.block_at(ORIGIN_TS), "TypeError: argument 'time': 'int' object cannot be cast as 'datetime'"),
    (lambda r: r.block_at_timestamp(2**62), "SimulatorError: Error running simulator: Invalid timestamp: 4611686018427387904"),
    (lambda r: r.time_at(2**31), "SimulatorError: Error running simulator: No representable date-time for block 2147483648"),
])
def test_ref_simulation_time_refusals(call, text):
    t = probe.SimulationTime.block_range(0, 10, False)
    assert with_clock(t, 0, lambda clock: outcome(lambda: call(clock.simulation_time()))) == text


def test_a_clock_time_that_cannot_be_held_is_a_value_error_not_a_panic():
    t = probe.SimulationTime.block_range(0, 10, False)
    assert with_clock(t, 2**31, lambda c: outcome(c.current_time)) == (
        "ValueError: No representable date-time for block 2147483648")


def test_after_the_loan_a_clock_keeps_its_block_but_cannot_read_the_time():
    t = probe.SimulationTime.block_range(0, 200, False)
    clock, ref = with_clock(t, 17, lambda c: (c, c.simulation_time()))
    assert clock.current_block() == 17
    assert clock.previous_observable_block() == 16
    assert repr(clock) == "SimulationClock { current_block: 17 }"
    for action in [clock.current_time, clock.elapsed_time, ref.start_block, lambda: repr(ref),
                   clock.simulation_time().stop_block, ref.clock_at(5).current_time]:
        assert outcome(action) == f"PanicException: {POISONED}"
    assert ref.clock_at(5).current_block() == 5


def test_historical_range_over_an_empty_answer_counts_like_the_synthetic_chain():
    probe.install_market_data([], [])
    t = probe.SimulationTime.timestamp_range(ORIGIN, ORIGIN + datetime.timedelta(seconds=120), True)
    assert (t.start_block(), t.stop_block()) == (0, 10)
    assert with_clock(t, 3, lambda c: c.simulation_time().first_block()) is None


# --- Real blocks ---------------------------------------------------------------------------------

T = 1700000000


def test_historical_block_range_holds_the_block_before_the_start():
    probe.install_market_data([], [(999, T - 12), (1000, T), (1001, T + 12), (1100, T + 1200)])
    t = probe.SimulationTime.block_range(1000, 1100, True)
    assert (t.start_block(), t.stop_block()) == (1000, 1100)
    first, start, after_end, between, early = with_clock(t, 1000, lambda c: (
        c.simulation_time().first_block(), c.simulation_time().start_block(),
        c.simulation_time().block_at_timestamp(T + 1230), c.simulation_time().block_at_timestamp(T + 100),
        outcome(lambda: c.simulation_time().time_at(998))))
    assert (first, start, after_end, between) == (999, 1000, 1102, 1001)
    assert early == "SimulatorError: Error running simulator: Cannot retrieve block info before first known block"


def test_block_list_from_market_data_is_sorted_and_deduplicated():
    # The service answers out of order and repeats a block; lookups search the list in order.
    probe.install_market_data([], [(1003, T + 36), (1001, T + 12), (1000, T), (1002, T + 24), (1001, T + 12),
                                   (1000, T + 5)])
    t = probe.SimulationTime.timestamp_range(
        datetime.datetime.fromtimestamp(T, UTC), datetime.datetime.fromtimestamp(T + 30, UTC), True)
    assert (t.start_block(), t.stop_block()) == (1000, 1002)
    got = with_clock(t, 1001, lambda c: [
        c.current_time().timestamp(), c.simulation_time().first_block(),
        c.simulation_time().block_at_timestamp(T + 13), c.simulation_time().timestamp_at(1003)])
    assert got == [T + 12, 1000, 1001, T + 36]


@pytest.mark.parametrize("blocks, start, end, text", [
    # The end lies before the first block the service returned.
    ([(1000, T), (1001, T + 12)], T - 100, T - 50,
     "SimulatorBuilderError: Error when creating builder: Cannot get the stop block: "
     "Cannot retrieve block info before first known block"),
])
def test_historical_failures_are_builder_errors_not_panics(blocks, start, end, text):
    probe.install_market_data([], blocks)
    assert outcome(lambda: probe.SimulationTime.timestamp_range(
        datetime.datetime.fromtimestamp(start, UTC), datetime.datetime.fromtimestamp(end, UTC), True)) == text


def test_historical_range_without_market_data_is_a_builder_error():
    # corvane's own client has no data-source file in the test process (conftest unsets KESTRIX_*).
    assert outcome(lambda: corvane.SimulationTime.block_range(1, 2, True)) == (
        "SimulatorBuilderError: Error when creating builder: Kestrix error: KESTRIX_CONFIG environment variable not set")


# --- SpotOracleBuilder and SharedStateBuilder ---------------------------------------------------

def synthetic():
    return corvane.SimulationTime.block_range(0, 100, False)


def test_spot_oracle_builder_basics():
    b = corvane.SpotOracleBuilder("USDC")
    assert b.numeraire == "USDC"
    assert b.mandatory_tokens() == set()
    assert b.with_config(synthetic(), None) is None
    assert b.with_config(synthetic(), {"spot_list": [], "other": 1}) is None
    assert outcome(lambda: b.with_config(synthetic(), {})) == "PythonizeError: Error Pythonize: missing field `spot_list`"


@pytest.mark.parametrize("numeraire", ["USDC/ETH", ""])
def test_invalid_numeraire_is_a_value_error_not_a_panic(numeraire):
    with pytest.raises(ValueError) as raised:
        corvane.SpotOracleBuilder(numeraire)
    assert "does not match pattern /^[^/]+$/" in str(raised.value)


def test_taking_the_spot_builder():
    b = corvane.SpotOracleBuilder("USDC")
    assert isinstance(corvane.SharedStateBuilder(b), corvane.SharedStateBuilder)
    taken = "ValueError: Uninitialized or already taken SpotOracleBuilder"
    t = synthetic()
    for action in [lambda: corvane.SharedStateBuilder(b), lambda: b.numeraire, b.mandatory_tokens,
                   lambda: b.add_ou_process(1, t, "ETH/USDC", 1.0, 1.0, 0.1), lambda: b.with_config(t, None),
                   lambda: b.add_custom_process("ETH/USDC", [0], [1])]:
        assert outcome(action) == taken
    # The pair is parsed before the slot is looked at.
    assert outcome(lambda: b.add_ou_process(1, t, "ETHUSDC", 1.0, 1.0, 0.1)) == (
        "SimulatorBuilderError: Error when creating builder: ETHUSDC is not a valid token pair")
    assert outcome(lambda: corvane.SharedStateBuilder(spot_oracle_builder=3)) == (
        "TypeError: argument 'spot_oracle_builder': 'int' object cannot be cast as 'SpotOracleBuilder'")


@pytest.mark.parametrize("call, text", [
    (lambda b, t: b.add_ou_process(1, t, "ETH/ETH", 1.0, 1.0, 0.1),
     "SimulatorBuilderError: Error when creating builder: Tokens in token pair ETH/ETH cannot be the same"),
    (lambda b, t: b.add_ou_process(-1, t, "ETH/USDC", 1.0, 1.0, 0.1),
     "OverflowError: argument 'seed': can't convert negative int to unsigned"),
    (lambda b, t: b.add_ou_process(2**64, t, "ETH/USDC", 1.0, 1.0, 0.1),
     "OverflowError: argument 'seed': int too big to convert"),
    (lambda b, t: b.add_ou_process(1, t, "ETH/USDC", "1", 1.0, 0.1),
     "TypeError: argument 's0': 'str' object cannot be cast as 'float'"),
    (lambda b, t: b.add_custom_process("ETH/USDC", [0, 12], [1]),
     "SimulatorBuilderError: Error when creating builder: Spot error: Timestamps length (2) and path length (1) do not match"),
    (lambda b, t: b.add_custom_process("ETH/USDC", [2**62], [1]),
     "SimulatorBuilderError: Error when creating builder: Cannot convert 4611686018427387904 to a datetime"),
    (lambda b, t: b.add_custom_process("ETH/USDC", "0", [1]),
     "TypeError: argument 'timestamps': a str is not taken as a sequence of items"),
    (lambda b, t: b.add_custom_process("ETH/USDC", [0], ["x"]), "ValueError: invalid decimal number text"),
    (lambda b, t: b.add_custom_process("ETHUSDC", [0], [1]),
     "SimulatorBuilderError: Error when creating builder: ETHUSDC is not a valid token pair"),
])
def test_spot_builder_refusals(call, text):
    b = corvane.SpotOracleBuilder("USDC")
    assert outcome(lambda: call(b, synthetic())) == text
    # A refused call appends nothing: the builder still makes an oracle with no source.
    assert b.numeraire == "USDC"


def test_custom_process_is_accepted():
    b = corvane.SpotOracleBuilder("USDC")
    assert b.add_custom_process("ETH/USDC", [0, 12], [1, "1.5"]) is None


@pytest.mark.parametrize("pair", ["WETH/USDC", "USDC/WETH", "WBTC/USDC"])
def test_a_failing_spot_source_gives_its_own_reason(pair):
    # WETH/USDC's path has no points; WBTC/WETH has a price. The pair's own source, the reversed
    # pair's and a route through it all fail for the path's reason, not for want of a source.
    spot = corvane.SpotOracleBuilder("USDC")
    spot.add_custom_process("WETH/USDC", [], [])
    spot.add_custom_process("WBTC/WETH", [ORIGIN_TS], [15])
    b = corvane.SimulatorBuilder(corvane.SimulationTime.block_range(0, 5, False), corvane.SharedStateBuilder(spot))
    b.add_actor(corvane.ActorBuilder("alice").with_balance("USDC", 1)
                .require_metric(f'common.market_spot:{{pair="{pair}"}}'))
    assert outcome(lambda: b.build().run()) == (
        "SimulatorError: Error running simulator: Generic error: Spot error: Timestamp out of bounds for interpolation")


def test_stochastic_processes_over_a_found_pool():
    probe.install_market_data(["ETH/USDC"], [])
    b = probe.SpotOracleBuilder("USDC")
    t = probe.SimulationTime.block_range(0, 100, False)
    assert outcome(lambda: b.add_gbm_process(1, t, "ETH/USDC", -1.0, 0.0, 0.1)).startswith(
        "SimulatorBuilderError: Error when creating builder: Generic error: GBM process config calibrated error: "
        "InitializationError: negative values")
    assert outcome(lambda: b.add_wgn_process(1, t, "ETH/USDC", -1.0, 0.0, 0.1)).startswith(
        "SimulatorBuilderError: Error when creating builder: Generic error: WGN process config calibrated error: ")
    assert b.add_ou_process(1, t, "ETH/USDC", -1.0, 0.0, 0.1) is None  # no sign check
    assert b.add_gbm_process(2, t, "ETH/USDC", 1.0, 0.0, 0.1) is None
    assert isinstance(probe.SharedStateBuilder(b), probe.SharedStateBuilder)


# --- Initial-state kind ----------------------------------------------------------------------

@pytest.mark.parametrize("value, text", [
    ({"Historical": {"address": "0x" + "11" * 20}}, "Historical"),
    ({"historical": {"address": "0x" + "11" * 20}},
     "PythonizeError: Error Pythonize: unknown variant `historical`, expected `Custom` or `Historical`"),
    ({"Custom ": {}}, "PythonizeError: Error Pythonize: unknown variant `Custom `, expected `Custom` or `Historical`"),
    ({1: {}}, "PythonizeError: Error Pythonize: 'int' object cannot be converted to 'str'"),
    ("Historical", "PythonizeError: Error Pythonize: invalid type: unit variant, expected newtype variant"),
    ({"Historical": {"address": "0x" + "11" * 20}, "Custom": {}},
     "PythonizeError: Error Pythonize: invalid value: map, expected map with a single key"),
])
def test_initial_state_kind(value, text):
    got = outcome(lambda: probe.read_initial_state(value))
    assert (got or probe.read_initial_state(value)) == text


# --- A taken simulation time, historical sources --------------------------------------------------

def test_a_taken_simulation_time_is_refused_by_its_readers():
    t = probe.SimulationTime.block_range(0, 100, False)
    assert probe.take_simulation_time(t) == (
        "SimulationTime { start_block: 0, stop_block: Some(100), block_provider: Simulation(SimulationBlockProvider) }")
    uninitialized = "SimulatorBuilderError: Error when creating builder: Uninitialized SimulationTime"
    b = probe.SpotOracleBuilder("USDC")
    for action in [t.start_block, t.stop_block, lambda: b.with_config(t, None),
                   lambda: b.add_ou_process(1, t, "ETH/USDC", 1.0, 1.0, 0.1),
                   lambda: b.add_historical_process("ETH/USDC", t)]:
        assert outcome(action) == uninitialized
    # The pair is parsed before the time is looked at.
    assert outcome(lambda: b.add_historical_process("ETH", t)) == (
        "SimulatorBuilderError: Error when creating builder: ETH is not a valid token pair")


def test_historical_process():
    probe.install_market_data(["ETH/USDC"], [])
    b = probe.SpotOracleBuilder("USDC")
    t = probe.SimulationTime.block_range(10, 20, False)
    assert b.add_historical_process("ETH/USDC", t) is None
    assert outcome(lambda: b.add_historical_process("WBTC/USDC", t)) == (
        "SimulatorBuilderError: Error when creating builder: Spot error: No data source found for pair WBTC/USDC")
    assert outcome(lambda: corvane.SpotOracleBuilder("USDC").add_historical_process("ETH/USDC", synthetic())) == (
        "SimulatorBuilderError: Error when creating builder: Generic error: KESTRIX_CONFIG environment variable not set")


def test_methods_trace_their_return_value_in_their_span(run_python):
    result = run_python(
        "import corvane\n"
        "corvane.activate_log()\n"
        "t = corvane.SimulationTime.block_range(100, 200, False)\n"
        "t.stop_block()\n",
        CORVANE_LOG="corvane::simulation_time=trace", NO_COLOR="1")
    assert result.returncode == 0, result.stderr
    lines = [line.split("Z ", 1)[1] for line in result.stdout.splitlines()]
    assert lines == [
        "TRACE block_range: corvane::simulation_time::builder: return return=SimulationTime { inner: Some("
        "SimulationTime { start_block: 100, stop_block: Some(200), block_provider: Simulation(SimulationBlockProvider) }) }",
        "TRACE stop_block: corvane::simulation_time::builder: return return=Some(200)",
    ]


def test_a_clock_before_the_first_listed_block_reads_the_first_blocks_time():
    probe.install_market_data([], [(1000, T), (1001, T + 12), (1002, T + 24)])
    t = probe.SimulationTime.block_range(1000, 1002, True)
    got = with_clock(t, 999, lambda c: (
        c.current_time().timestamp(), c.simulation_time().first_time().timestamp(),
        outcome(lambda: c.simulation_time().timestamp_at(999)),
        outcome(lambda: c.simulation_time().block_at_timestamp(T - 1))))
    before = "SimulatorError: Error running simulator: Cannot retrieve block info before first known block"
    assert got == (T, T, before, before)


# --- SpotOracleBuilder.with_config -----------------------------------------------------------

def spot_oracle_of(builder):
    """The spot oracle that a simulator built over `builder` stores (its numeraire, tokens, processes)."""
    import json
    time = corvane.SimulationTime.block_range(0, 100, False)
    stored = corvane.SimulatorBuilder(time, corvane.SharedStateBuilder(builder)).build().to_json()
    return json.loads(stored)["inner"]["shared_state"]["spot_oracle"]


def custom(pair, timestamps, path):
    return {"name": pair, "custom": {"timestamps": timestamps, "path": path}}


# Custom entries need no market data: the configuration's conversion makes the same processes as
# the adding method, beside those the builder already had.
def test_with_config_converts_custom_entries_offline():
    by_config = corvane.SpotOracleBuilder("USDC")
    by_config.add_custom_process("WBTC/USDC", [ORIGIN_TS], [30000])
    assert by_config.with_config(synthetic(), {"spot_list": [
        custom("WETH/USDC", [ORIGIN_TS + 1200, ORIGIN_TS], ["2100.5", 2000]),
        custom("DAI/USDC", [ORIGIN_TS], [1])], "correlation": None, "other": 1}) is None
    by_method = corvane.SpotOracleBuilder("USDC")
    by_method.add_custom_process("WBTC/USDC", [ORIGIN_TS], [30000])
    by_method.add_custom_process("WETH/USDC", [ORIGIN_TS + 1200, ORIGIN_TS], ["2100.5", 2000])
    by_method.add_custom_process("DAI/USDC", [ORIGIN_TS], [1])
    oracle = spot_oracle_of(by_config)
    assert oracle == spot_oracle_of(by_method)
    assert sorted(oracle["processes"]) == ["DAI/USDC", "WBTC/USDC", "WETH/USDC"]
    assert oracle["processes"]["WETH/USDC"]["Custom"]["spots_data"] == [[ORIGIN_TS, 2000.0], [ORIGIN_TS + 1200, 2100.5]]
    # A taken builder converts its list first: a failing entry is reported before the empty slot.
    good, bad = custom("WETH/USDC", [ORIGIN_TS], [1]), custom("WETH/USDC", [ORIGIN_TS], [1, 2])
    assert outcome(lambda: by_config.with_config(synthetic(), {"spot_list": [good]})) == (
        "ValueError: Uninitialized or already taken SpotOracleBuilder")
    assert outcome(lambda: by_config.with_config(synthetic(), {"spot_list": [bad]})) == (
        "SimulatorBuilderError: Error when creating builder: Spot error: Timestamps length (1) and path length (2) do not match")


@pytest.mark.parametrize("entries, text", [
    ([custom("WETH/USDC", [ORIGIN_TS], [1]), custom("DAI/USDC", [ORIGIN_TS, ORIGIN_TS + 12], [1])],
     "SimulatorBuilderError: Error when creating builder: Spot error: Timestamps length (2) and path length (1) do not match"),
    ([custom("WETH/USDC", [ORIGIN_TS], [1]), {"name": "WETH/USDC", "wgn": {"calibrate": True}}],
     "SimulatorBuilderError: Error when creating builder: Generic error: "
     "white noise calibration from history is not supported: give s0, mean and vol"),
    ([custom("WETH/USDC", [ORIGIN_TS], [1]), {"custom": {}}],
     "PythonizeError: Error Pythonize: data did not match any variant of untagged enum Spot"),
])
def test_with_config_adds_the_whole_list_or_nothing(entries, text):
    b = corvane.SpotOracleBuilder("USDC")
    b.add_custom_process("WBTC/USDC", [ORIGIN_TS], [30000])
    assert outcome(lambda: b.with_config(synthetic(), {"spot_list": entries})) == text
    assert list(spot_oracle_of(b)["processes"]) == ["WBTC/USDC"]


# Stochastic and historical entries go through the module's market-data client, in a fresh
# interpreter over the offline data-source file (pool records from the table inside the module; a
# query that needs the service fails at once). The processes are those the configuration road
# makes of the same list under a configuration without a seed of its own (seed 0), and not those
# of another seed; an entry the client cannot serve fails both roads with the same text.
WITH_CONFIG_AND_CONFIGURATION = """
import datetime, json, sys, corvane, yaml
utc = datetime.timezone.utc
def span():
    return corvane.SimulationTime.timestamp_range(datetime.datetime.fromtimestamp(1700000000, utc),
                                                  datetime.datetime.fromtimestamp(1700003600, utc), False)
def oracle(sim):
    return json.loads(sim.to_json())["inner"]["shared_state"]["spot_oracle"]
def outcome(call):
    try:
        return ["ok", call()]
    except Exception as e:
        return [type(e).__name__, str(e)]
config = yaml.safe_load(open(sys.argv[1]))
config["spot"] = {"spot_list": [json.loads(sys.argv[2])]}
def by_configuration(seed):
    config["simulation_environment"]["seed"] = seed
    return oracle(corvane.SimulatorConfig.from_json(json.dumps(config)).build())
def by_with_config():
    b = corvane.SpotOracleBuilder("USDC")
    b.with_config(span(), config["spot"])
    return oracle(corvane.SimulatorBuilder(span(), corvane.SharedStateBuilder(b)).build())
print(json.dumps([outcome(by_with_config), outcome(lambda: by_configuration(0)), outcome(lambda: by_configuration(3))]))
"""


def with_config_and_configuration(run_python, entry, source):
    import json
    root = pathlib.Path(__file__).resolve().parent.parent
    code = WITH_CONFIG_AND_CONFIGURATION.replace("sys.argv[1]", repr(str(root / "src/config/testdata/simulation.yaml")))
    code = code.replace("sys.argv[2]", repr(json.dumps(dict(entry, name="WETH/USDC"))))
    done = run_python(code, KESTRIX_CONFIG=str(source))
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize("entry", [
    {"gbm": {"s0": 2000, "mu": 0.01, "vol": 0.2}},
    {"ou": {"s0": 2000, "mean": 2000, "vol": 0.2}},
    {"wgn": {"s0": 2000, "mean": 0.01, "vol": 0.2}},
    {"historical": {}},
], ids=lambda e: next(iter(e)))
def test_with_config_stochastic_entries_go_through_the_market_data_client(run_python, entry, tmp_path):
    offline = pathlib.Path(__file__).resolve().parent.parent / "examples" / "offline.toml"
    mine, seed_0, seed_3 = with_config_and_configuration(run_python, entry, offline)
    assert mine[0] == "ok", mine
    (pair, process), = mine[1]["processes"].items()
    # The pool the client found is quoted USDC/WETH: a stochastic process still prices the pair it
    # was configured for, a historical source the pool's own order.
    assert pair == ("USDC/WETH" if "historical" in entry else "WETH/USDC")
    if "historical" in entry:
        # Its rates come from the service: the configured build loads the first ones and fails offline.
        assert list(process) == ["Historical"]
        assert seed_0[1].endswith("gRPC transport error: transport error")
    else:
        assert list(process) == ["Stochastic"]
        assert mine == seed_0 and mine != seed_3
    # A data-source file that is not there: the client says so, on both roads alike.
    mine, seed_0, _ = with_config_and_configuration(run_python, entry, tmp_path / "missing.toml")
    assert mine == seed_0 == ["SimulatorBuilderError", "Error when creating builder: Generic error: "
                                                       "No such file or directory (os error 2)"]
