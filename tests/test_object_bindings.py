"""Python protocols and generators: wrapping, calling, results, observation and the stored form."""
import copy
import json

import pytest

import corvane
from run_support import CHECKSUMMED, POISONED, Generator, Observed, Protocol, module_error, outcome, simulator, \
    wallet


def failure_of(*generators, protocols=()):
    with module_error("SimulatorError") as raised:
        simulator(generators, protocols).run()
    return str(raised.value)


class Boom:
    def __init__(self, error):
        self.error = error

    def id(self):
        return "boom"

    def next(self, clock, state, metrics):
        raise self.error


class Unprintable(Exception):
    def __str__(self):
        raise RuntimeError("no text")


def test_a_raising_next_carries_its_traceback():
    # The engine lists the generators' errors in their debug form (quoted, "\n" escaped).
    text = failure_of(Boom(ValueError("boom")))
    assert 'Generic("Error binding: ValueError: boom\\nTraceback (most recent call last):\\n' in text
    assert "raise self.error" in text and text.endswith('ValueError: boom\\n")]')
    assert "Error binding: Unprintable: <exception str() failed>" in failure_of(Boom(Unprintable()))


def test_other_generators_still_run_when_one_fails():
    calls = []
    quiet = Generator(lambda clock, *a: calls.append(clock.current_block()), name="zz_after")
    assert "ValueError: boom" in failure_of(Boom(ValueError("boom")), quiet)
    assert calls == [0]


class Counting:
    def __init__(self, **overrides):
        self.ids = 0
        for name, value in overrides.items():
            setattr(self, name, value)

    def id(self):
        self.ids += 1
        return "gen"

    def next(self, clock, state, metrics):
        return ([], None)


def test_required_methods_are_checked_before_the_id_is_read():
    gen = Counting(next=5)
    b = corvane.SimulatorBuilder(corvane.SimulationTime.block_range(0, 0, False),
                                 corvane.SharedStateBuilder(corvane.SpotOracleBuilder("USDC")))
    with module_error("AttrNotCallableError", match="^Error binding impl: next attr is not callable$"):
        b.add_tx_generator(gen)
    assert gen.ids == 0
    ok = Counting()
    b.add_tx_generator(ok)
    assert ok.ids == 1
    with module_error("SimulatorBuildError", match="^Error when building simulator: "):
        b.add_tx_generator(Counting(id=lambda: CHECKSUMMED))
    with module_error("SimulatorBuildError"):
        b.add_protocol(type("P", (Protocol,), {"id": lambda self: 7})(lambda *a: None))


@pytest.mark.parametrize("result, message", [
    (([], None), None),
    (((), 3), None),
    ([[], None], "Error binding: TypeError: 'list' object cannot be cast as 'tuple'"),
    (([], None, 1), "Error binding: ValueError: expected tuple of length 2, but got tuple of length 3"),
    (("abc", None), "Error binding: TypeError: a str is not taken as a sequence of items"),
    (([object()], None), "Error binding: AttributeError: "),
    (([], -1), "Error binding: OverflowError: "),
    (([], 2**64), "Error binding: OverflowError: "),
    (([], "7"), "Error binding: TypeError: "),
])
def test_generator_results(result, message):
    gen = Generator(lambda *a: None)
    gen.next = lambda clock, state, metrics: result
    if message is None:
        simulator([gen]).run()
    else:
        assert message in failure_of(gen)


def test_a_requested_block_is_processed_next():
    seen = []

    def step(clock, state, metrics):
        seen.append(clock.current_block())

    gen = Generator(step)
    gen.next = lambda clock, state, metrics: (step(clock, state, metrics), ([], 12 if clock.current_block() == 0 else None))[1]
    simulator([gen], stop=100).run()
    assert seen == [0, 12, 100]


def test_execute_tx_that_raises_skips_the_request_and_values_are_ignored():
    def execute(clock, state, tx):
        state.insert_wallet(CHECKSUMMED, wallet())
        if tx.payload == "fail":
            raise RuntimeError("no")
        return "ignored"

    proto = Protocol(execute)
    after = []
    requests = [corvane.TxRequest("proto", "gen", CHECKSUMMED, p) for p in ("fail", "ok")]

    def step(clock, state, metrics):
        if clock.current_block() == 0:
            return requests
        after.append(state.list_wallets())

    simulator([Generator(step)], [proto], stop=100).run()
    assert [t.payload for t in proto.received] == ["fail", "ok"] and after == [[CHECKSUMMED]]


class Reporter(Observed):
    def __init__(self, values, seen):
        super().__init__(lambda r: r.add_uniswap_v3_protocol("pool", "WETH", "USDC"), ids=["pool"])
        self.values = values
        self.seen = seen

    def observe(self, metrics, clock, state):
        self.seen.append((metrics, clock.current_block(), state.list_wallets(), state))
        registry_names = {}
        return {self.names[k]: v for k, v in self.values.items()} if hasattr(self, "names") else registry_names


def observe_values(values):
    seen = []
    reporter = Reporter(values, seen)

    def step(clock, state, metrics):
        reg = state.get_parameters()
        reporter.names = {k: corvane.MetricName(reg, "pool." + k) for k in values}

    return next(simulator([Generator(step)], [reporter])).observables, seen


def test_observed_values_become_decimals():
    values = {"dex_spot": 3, "liquidity": True, "current_tick": 2.5, "total_volume_numeraire": "2.5",
              "total_value_locked": 1e-05}
    observed, seen = observe_values(values)
    got = {k.split(".")[1]: str(v) for k, v in observed.items()}
    assert got == {"dex_spot": "3", "liquidity": "1", "current_tick": "2.5", "total_volume_numeraire": "2.5",
                   "total_value_locked": "0.00001"}
    assert seen[0][0] is None and seen[0][1] == 0 and seen[0][2] == []
    assert outcome(seen[0][3].list_wallets) == ("PanicException", POISONED)
    with module_error("SimulatorError", match="Error binding: ValueError: "):
        observe_values({"dex_spot": "abc"})


class Stored(Protocol):
    pass


PARTNERS = []


class Partnered:
    """A generator that holds the protocol object too, and reports it at each step."""

    def __init__(self, partner):
        self.partner = partner

    def id(self):
        return "gen"

    def next(self, clock, state, metrics):
        PARTNERS.append(self.partner)
        return ([], None)


def stored_simulator():
    proto = Stored(lambda *a: None)
    b = corvane.SimulatorBuilder(corvane.SimulationTime.block_range(0, 300, False),
                                 corvane.SharedStateBuilder(corvane.SpotOracleBuilder("USDC")))
    b.add_protocol(proto)
    b.add_tx_generator(Partnered(proto))
    return b.build()


def test_python_objects_travel_in_the_json_document():
    sim = stored_simulator()
    next(sim)
    text = sim.to_json()
    assert text.startswith('{"inner":{"observe_all_interval":')
    written = json.dumps(json.loads(text))
    assert '"ProtocolBinding": {"inner": [' in written and '"TxGeneratorBinding": {"inner": [' in written
    assert '"id": "proto", "is_observable": false}' in written
    back = corvane.Simulator.from_json(text)
    proto = back.get_py_protocol("proto")
    assert type(proto) is Stored and proto is not sim.get_py_protocol("proto")
    assert next(back).block == next(sim).block == 100
    # One object before writing, one object after reading: the generator's partner is the protocol.
    assert PARTNERS[-2] is proto and PARTNERS[-1] is sim.get_py_protocol("proto")
    assert corvane.Simulator.from_json(back.to_json()).get_py_protocol("proto") is not proto


def test_json_errors():
    text = stored_simulator().to_json()
    with module_error("JsonError", match="^Error json: missing field `rng`"):
        corvane.Simulator.from_json(text.replace('"rng"', '"rnx"'))
    with module_error("JsonError", match="^Error json: trailing characters at line 1 column"):
        corvane.Simulator.from_json(text + "x")


def test_a_copy_shares_the_python_objects():
    sim = stored_simulator()
    twin = copy.deepcopy(sim)
    assert twin.get_py_protocol("proto") is sim.get_py_protocol("proto")


class NoPickle:
    def __reduce__(self):
        raise TypeError("not today")


def test_an_object_that_does_not_pickle_fails_the_writing():
    proto = Protocol(lambda *a: None)
    proto.blocker = NoPickle()
    with module_error("JsonError", match="^Error json: Error binding: TypeError: not today\nTraceback"):
        simulator(protocols=[proto]).to_json()


def test_the_document_keys_and_a_full_width_random_state():
    text = stored_simulator().to_json()
    inner = json.loads(text)["inner"]
    assert list(inner) == ["observe_all_interval", "collect_all_observables", "time", "generators", "mem_pool",
                           "observable_mapping", "shared_state", "current_block", "aggregations", "rng"]
    largest = str(2**128 - 1)
    state = json.dumps(inner["rng"]["state"])
    edited = text.replace('"rng":{"state":' + state, '"rng":{"state":' + largest)
    back = corvane.Simulator.from_json('{"extra":[1],' + edited[1:])
    assert '"rng":{"state":' + largest + ',' in back.to_json() and len(largest) == 39


class Consumer:
    """Asks for the pool's spot (twice) and reads it back from `metrics` in `next`."""

    def __init__(self):
        self.values = []
        self.initialized = 0

    def id(self):
        return "consumer"

    def initialize(self, registry):
        self.initialized += 1
        return "ignored"

    def consume(self, registry, clock):
        self.name = corvane.MetricName(registry, "pool.dex_spot")
        return ([self.name, corvane.MetricName(registry, "pool.dex_spot")], None)

    def next(self, clock, state, metrics):
        self.values.append(metrics.get(self.name))
        return ([], None)


class BlockReporter(Observed):
    """Reports its block number as the pool's spot."""

    def __init__(self):
        super().__init__(lambda r: r.add_uniswap_v3_protocol("pool", "WETH", "USDC"), ids=["pool"])

    def observe(self, metrics, clock, state):
        self.asked = metrics
        return {m: clock.current_block() for m in metrics or []}


def test_a_consumer_reads_the_metrics_it_asked_for():
    gen = Consumer()
    reporter = BlockReporter()
    simulator([gen], [reporter], stop=200).run()
    assert gen.initialized == 1
    assert [str(v) for v in gen.values] == ["0", "99", "199"]  # observed at the previous block
    assert type(gen.values[0]).__name__ == "Decimal"


class Counter(Observed):
    """Counts the requests it executes and reports the count as the pool's spot."""

    def __init__(self):
        super().__init__(lambda r: r.add_uniswap_v3_protocol("pool", "WETH", "USDC"), ids=["pool"], name="pool")
        self.count = 0

    def describe(self, registry):
        self.name = corvane.MetricName(registry, "pool.dex_spot")
        return super().describe(registry)

    def execute_tx(self, clock, state, tx):
        self.count += tx.payload

    def observe(self, metrics, clock, state):
        return {self.name: self.count}


class Sender:
    def id(self):
        return "sender"

    def next(self, clock, state, metrics):
        return ([corvane.TxRequest("pool", "sender", CHECKSUMMED, 2)], clock.current_block() + 50)


def test_a_simulator_read_back_observes_what_the_original_observes():
    sim = simulator([Sender()], [Counter()], stop=400)
    first = next(sim)
    back = corvane.Simulator.from_json(sim.to_json())
    rest = [(s.block, s.observables) for s in sim]
    assert rest == [(s.block, s.observables) for s in back]
    assert first.observables == {"pool.dex_spot": 2} and rest[-1] == (400, {"pool.dex_spot": 18})


@pytest.mark.parametrize("binding, message", [
    ('{"inner":"abc","id":"proto","is_observable":false}', "invalid type: string \"abc\", expected"),
    ('[[128,2,78,46],"proto"]', "invalid length 2, expected struct ProtocolBinding with 3 elements"),
    ('{"inner":[1],"id":"proto","is_observable":false}', "Error binding: UnpicklingError"),
    ('{"inner":[128,2,78,46],"id":"proto"}', "missing field `is_observable`"),
])
def test_stored_bindings_that_cannot_be_read(binding, message):  # [128, 2, 78, 46]: the pickle of None
    text = simulator(protocols=[Protocol(lambda *a: None)]).to_json()
    start = text.index('"ProtocolBinding":') + len('"ProtocolBinding":')
    end = text.index('"is_observable":false}', start) + len('"is_observable":false}')
    with module_error("JsonError") as raised:
        corvane.Simulator.from_json(text[:start] + binding + text[end:])
    assert message in str(raised.value)


def test_a_stored_flag_is_trusted_on_reading():
    text = simulator(protocols=[Counter()]).to_json()
    assert '"is_observable":true' in text
    back = corvane.Simulator.from_json(text.replace('"is_observable":true', '"is_observable":false'))
    assert next(back).observables == {}


def test_a_raising_execute_tx_is_counted_as_skipped(run_python):
    code = ("import sys\n"
            f"sys.path.insert(0, {str(__import__('pathlib').Path(__file__).parent)!r})\n"
            "import corvane\n"
            "from run_support import CHECKSUMMED, Generator, Protocol, simulator\n"
            "corvane.activate_log()\n"
            "def fail(clock, state, tx):\n"
            "    raise ValueError('no')\n"
            "send = Generator(lambda *a: [corvane.TxRequest('proto', 'gen', CHECKSUMMED, None)])\n"
            "simulator([send], [Protocol(fail)]).run()\n")
    done = run_python(code, CORVANE_LOG="info", NO_COLOR="1")
    assert done.returncode == 0, done.stderr
    assert "1 transaction(s) skipped at block 0" in done.stdout
    assert "Error binding: ValueError: no" in done.stdout


class Keeper(Consumer):
    """Keeps `keep(clock, state, metrics)` from each call and tries it again at the next one."""

    PROBES = {"SimulationClock": lambda x, name: x.current_time(), "MutSharedState": lambda x, name: x.list_wallets(),
              "Metrics": lambda x, name: x.get(name), "RefSimulationTime": lambda x, name: x.start_block(),
              "MetricRegistry": lambda x, name: x.all_actors()}

    def __init__(self, keep):
        super().__init__()
        self.keep = keep
        self.kept = []
        self.calls = []
        self.kept_tried = []
        self.given_again = []

    def next(self, clock, state, metrics):
        self.kept_tried.append([(type(x).__name__, outcome(self.PROBES[type(x).__name__], x, self.name))
                                for x in self.kept])
        self.given_again.append(any(x is y for x in (clock, state, metrics) for y in self.kept))
        self.calls.append((clock.current_block(), str(metrics.get(self.name)), outcome(state.list_wallets)))
        self.kept = self.keep(clock, state, metrics)
        return ([], None)


@pytest.mark.parametrize("keep, kept_types", [
    (lambda c, s, m: [], []),
    (lambda c, s, m: [c, s, m], ["SimulationClock", "MutSharedState", "Metrics"]),
    (lambda c, s, m: [c.simulation_time(), s.get_parameters()], ["RefSimulationTime", "MetricRegistry"]),
])
def test_what_next_is_given_works_at_every_call_and_what_a_call_kept_stays_ended(keep, kept_types):
    # The objects of a call may be the ones of the previous call when nothing of those was kept;
    # whatever was kept is never given again and stays poisoned.
    gen = Keeper(keep)
    simulator([gen], [BlockReporter()], stop=200).run()
    assert gen.calls == [(0, "0", ("ok", [])), (100, "99", ("ok", [])), (200, "199", ("ok", []))]
    assert gen.kept_tried == [[]] + [[(t, ("PanicException", POISONED)) for t in kept_types]] * 2
    assert gen.given_again == [False, False, False]


def test_the_objects_next_is_given_take_no_attributes_and_no_weak_references():
    # What makes an object that no one holds any more indistinguishable from a new one.
    import weakref
    seen = []

    def step(clock, state, metrics):
        for x in (clock, state, metrics):
            seen.append(outcome(weakref.ref, x))
            seen.append(outcome(setattr, x, "mark", 1))
            seen.append(hasattr(x, "__dict__"))

    simulator([Generator(step)]).run()
    names = ["SimulationClock", "MutSharedState", "Metrics"]
    assert seen == [item for name in names for item in (
        ("TypeError", f"cannot create weak reference to 'corvane.{name}' object"),
        ("AttributeError", f"'corvane.{name}' object has no attribute 'mark' and no __dict__ for setting new attributes"),
        False)]


def test_objects_given_again_after_a_call_that_kept_nothing_end_with_the_call_that_keeps_them():
    # After a call that kept nothing, the next call may be given the very same objects, their loans
    # not ended in between; a call that keeps them still ends them when it returns, not later.
    calls = iter(range(100))
    gen = Keeper(lambda c, s, m: [c, s, m] if next(calls) % 2 else [])
    sim = simulator([gen], [BlockReporter()], stop=300)
    sim.run()
    assert [c[0] for c in gen.calls] == [0, 100, 200, 300]
    assert all(c[2] == ("ok", []) for c in gen.calls)
    ended = [(t, ("PanicException", POISONED)) for t in ["SimulationClock", "MutSharedState", "Metrics"]]
    assert gen.kept_tried == [[], [], ended, []]
    assert gen.given_again == [False] * 4
    # What the last call kept, with the simulator still there and no call after it.
    assert [(type(x).__name__, outcome(gen.PROBES[type(x).__name__], x, gen.name)) for x in gen.kept] == ended
