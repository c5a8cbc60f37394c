"""SimulatorBuilder, Simulator and SingleStepObservables over a synthetic block range."""
import contextlib
import copy
import datetime
import json
import re

import pytest

import corvane

ORIGIN_TS = 1438269973  # block 0 of the synthetic chain; 12 s per block


@contextlib.contextmanager
def module_error(name, match=None):
    """The module's exception type `name` (a module attribute), raised as that very class."""
    with pytest.raises(getattr(corvane, name)) as raised:
        yield raised
    assert type(raised.value) is getattr(corvane, name)
    assert type(raised.value).__module__ == "corvane"
    if match:
        assert re.search(match, str(raised.value))


def spot():
    s = corvane.SpotOracleBuilder("USDC")
    s.add_custom_process("WETH/USDC", [ORIGIN_TS + 12 * b for b in range(0, 1200, 100)],
                         [2000 + i for i in range(12)])
    return s


def builder(start=0, stop=1000):
    time = corvane.SimulationTime.block_range(start, stop, False)
    return corvane.SimulatorBuilder(time, corvane.SharedStateBuilder(spot()))


def stored(sim):
    return json.loads(sim.to_json())["inner"]


def test_a_builder_built_at_once_has_the_defaults():
    sim = builder().build()
    seeded = builder()
    seeded.with_rng_seed(0)
    other = builder()
    other.with_rng_seed(1)
    form = stored(sim)
    assert form["observe_all_interval"] == 100
    assert form["collect_all_observables"] is True
    assert form["rng"] == stored(seeded.build())["rng"]
    assert form["rng"] != stored(other.build())["rng"]


def test_settings_reach_the_simulator():
    b = builder()
    assert b.set_observe_all_interval(250) is None
    assert b.set_collect_all_observables(False) is None
    form = stored(b.build())
    assert (form["observe_all_interval"], form["collect_all_observables"]) == (250, False)


def test_a_consumed_builder_refuses_every_method():
    b = builder()
    b.build()
    fee = corvane.fee.FeeModel.constant(1.0)
    for call in [b.build, lambda: b.with_rng_seed(1), lambda: b.set_observe_all_interval(1),
                 lambda: b.set_collect_all_observables(True), lambda: b.set_fee_model("pool", fee),
                 lambda: b.add_protocols([])]:
        with module_error("SimulatorBuilderError") as raised:
            call()
        assert str(raised.value) == "Error when creating builder: Builder not properly initialized."
    # Arguments are converted first: a bad one reports itself.
    with pytest.raises(TypeError, match="argument 'collect'"):
        b.set_collect_all_observables(1)


def test_the_constructor_takes_its_arguments_for_good():
    time = corvane.SimulationTime.block_range(0, 10, False)
    state = corvane.SharedStateBuilder(spot())
    corvane.SimulatorBuilder(time, state)
    with module_error("SimulatorBuilderError") as raised:
        corvane.SimulatorBuilder(time, corvane.SharedStateBuilder(spot()))
    assert str(raised.value) == "Error when creating builder: Uninitialized SimulationTime"
    fresh = corvane.SimulationTime.block_range(0, 10, False)
    with module_error("SimulatorBuilderError") as raised:
        corvane.SimulatorBuilder(fresh, state)
    assert str(raised.value) == "Error when creating builder: Uninitialized or already taken BuilderSharedState"
    with module_error("SimulatorBuilderError", match="Uninitialized SimulationTime"):
        corvane.SimulatorBuilder(fresh, corvane.SharedStateBuilder(spot()))


@pytest.mark.parametrize("seed, error", [(2**64, OverflowError), (-1, OverflowError), ("1", TypeError)])
def test_seed_range(seed, error):
    with pytest.raises(error):
        builder().with_rng_seed(seed)


def test_largest_seed_is_accepted():
    b = builder()
    assert b.with_rng_seed(2**64 - 1) is None
    b.build()


@pytest.mark.parametrize("protocol_id, text", [
    ("pool a", "Error when creating builder: Invalid protocol id 'pool a': "),
    ("0x12", "Error when creating builder: Invalid protocol id '0x12': The address 0x12 should be a valid crypto "
             "address (^0x[0-9a-fA-F]{40}$)"),
])
def test_fee_model_ids_are_parsed(protocol_id, text):
    b = builder()
    with module_error("SimulatorBuilderError") as raised:
        b.set_fee_model(protocol_id, corvane.fee.FeeModel.constant(1.0))
    assert str(raised.value).startswith(text)
    b.set_fee_model("pool_a", corvane.fee.FeeModel.constant(1.0))  # the builder is still usable
    b.build()


def test_iteration_then_run_and_run_to_dict_finish_at_once():
    sim = builder(0, 1000).build()
    steps = list(sim)
    assert [s.block for s in steps] == list(range(0, 1001, 100))
    first = steps[0]
    assert first.time == datetime.datetime(2015, 7, 30, 15, 26, 13, tzinfo=datetime.timezone.utc)
    assert first.time.tzinfo is datetime.timezone.utc
    assert repr(first) == "SingleStepObservables(block=0, time=2015-07-30T15:26:13Z, observables={})"
    assert first.observables == {} and first.observables is not first.observables
    assert sim.run() is None
    assert sim.run_to_dict() == {}
    assert list(sim) == []


def test_a_failing_step_is_reported():
    sim = builder(2**40, 2**40 + 200).build()
    with module_error("SimulatorError") as raised:
        sim.run()
    assert str(raised.value) == ("Error running simulator: Generic error: Generic error: "
                                 "No representable date-time for block 1099511627776")
    with module_error("SimulatorRunError") as raised:
        builder(2**40, 2**40 + 200).build().run_to_dict()
    assert str(raised.value) == ("Error when running simulator: Generic error: "
                                 "No representable date-time for block 1099511627776")


def test_json_round_trip_continues_from_the_same_block():
    sim = builder().build()
    next(sim)
    text = sim.to_json()
    assert text.startswith('{"inner":') and " " not in text
    again = corvane.Simulator.from_json(text + "\n")
    assert next(again).block == 100
    assert next(copy.deepcopy(sim)).block == 100
    assert next(sim).block == 100
    with module_error("JsonError", match=r"^Error json: trailing characters at line 1 column"):
        corvane.Simulator.from_json(text + "x")
    with pytest.raises(TypeError, match="argument '_memo'"):
        sim.__deepcopy__(None)


def with_observable_mapping(sim, mapping):
    document = json.loads(sim.to_json())
    document["inner"]["observable_mapping"] = mapping
    return json.dumps(document)


# The base fields stand in the observable mapping by name alone, or as the name over null.
@pytest.mark.parametrize("element", [{"BaseField": None}, "BaseField"], ids=["name_over_null", "name"])
def test_base_fields_in_the_observable_mapping_read_back(element):
    back = corvane.Simulator.from_json(with_observable_mapping(builder().build(), {"all": [element]}))
    assert stored(back)["observable_mapping"] == {"all": ["BaseField"]}
    assert next(back).block == 0


@pytest.mark.parametrize("element, message", [
    ({"BaseField": 1}, "invalid type: integer `1`, expected unit variant"),
    ("Generator", "invalid type: unit variant, expected newtype variant"),
    ({"Generator": -1}, "invalid value: integer `-1`, expected u64"),
    ("Other", "unknown variant `Other`, expected one of `Generator`, `Protocol`, `BaseField`"),
])
def test_observable_mapping_elements_that_do_not_read(element, message):
    with module_error("JsonError") as raised:
        corvane.Simulator.from_json(with_observable_mapping(builder().build(), {"all": [element]}))
    assert re.fullmatch(r"Error json: " + re.escape(message) + r" at line 1 column \d+", str(raised.value))


# Writing a simulator without its models would read back as another run: refused, naming them.
def test_to_json_refuses_fee_and_execution_cost_models():
    b = builder()
    b.set_fee_model("pool", corvane.fee.FeeModel.constant(1.0))
    ec = corvane.execution_cost
    b.set_execution_cost("pool", ec.ExecutionCostModel.uniswap_constant(ec.ConstantDeviationEstimator(0.01), True))
    sim = b.build()
    with module_error("JsonError") as raised:
        sim.to_json()
    assert str(raised.value) == ("Error json: fee and execution-cost models cannot be written to JSON; this simulator "
                                 "has: execution-cost model of 'pool', fee model of 'pool'")
    assert next(copy.deepcopy(sim)).block == 0  # a copy keeps them


def test_protocol_lookup():
    sim = builder().build()
    assert sim.list_protocols() == []
    assert sim.get_py_protocol("pool") is None
    with module_error("ParseError", match="^Parsing error: "):
        sim.get_py_protocol("0x12")


def test_collect_observables_is_a_panic():
    sim = builder().build()
    try:
        sim.collect_observables([], 0)
    except Exception:  # noqa: BLE001 - the panic must not be caught here
        pytest.fail("caught as Exception")
    except BaseException as raised:
        assert str(raised) == "not implemented"
    with pytest.raises(TypeError, match="argument '_metrics'"):
        sim.collect_observables("ab", 0)


def test_no_constructor_and_no_subclass():
    with pytest.raises(TypeError):
        corvane.Simulator()
    with pytest.raises(TypeError):
        type("Sub", (corvane.Simulator,), {})


def test_objects_without_the_required_methods_are_refused():
    b = builder()
    with pytest.raises(TypeError, match="argument 'protocols': a str is not taken as a sequence of items"):
        b.add_protocols("abc")
    for call in [lambda: b.add_protocol(object()), lambda: b.add_tx_generator(object()),
                 lambda: b.add_protocols([object()]), lambda: b.add_tx_generators([object()])]:
        with module_error("BindingError", match="^Error binding: AttributeError: "):
            call()
    assert b.add_protocols([]) is None and b.add_tx_generators(()) is None
    with pytest.raises(TypeError, match="argument 'actor'"):
        b.add_actor(object())
    b.build()  # nothing refused above consumed the builder


def test_methods_trace_their_return(run_python):
    result = run_python(
        "import corvane\n"
        "corvane.activate_log()\n"
        "t = corvane.SimulationTime.block_range(0, 10, False)\n"
        "b = corvane.SimulatorBuilder(t, corvane.SharedStateBuilder(corvane.SpotOracleBuilder('USDC')))\n"
        "b.with_rng_seed(3)\n"
        "s = b.build()\n"
        "s.run_with_gil()\n",
        CORVANE_LOG="trace", NO_COLOR="1")
    assert result.returncode == 0, result.stderr
    events = [line.split(" TRACE ", 1)[1] for line in result.stdout.splitlines()
              if " TRACE " in line and "corvane::simulator" in line]
    assert events == [
        "new: corvane::simulator_builder: return return=Ok(..)",
        "with_rng_seed: corvane::simulator_builder: return return=Ok(())",
        "build: corvane::simulator_builder: return return=Ok(Simulator)",
        "run_with_gil:run: corvane::simulator: return return=Ok(())",
        "run_with_gil: corvane::simulator: return return=Ok(())",
    ]
