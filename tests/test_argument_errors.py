"""An int argument outside the range of the number it is read into names its parameter, as a value of
the wrong type does, and stays the interpreter's OverflowError."""
import pytest

import corvane
from run_support import Generator, simulator

NEGATIVE = "can't convert negative int to unsigned"
TOO_BIG = "int too big to convert"


def synthetic():
    return corvane.SimulationTime.block_range(0, 10, False)


def builder():
    return corvane.SimulatorBuilder(synthetic(), corvane.SharedStateBuilder(corvane.SpotOracleBuilder("USDC")))


def time_at_in_a_run(block):
    """`RefSimulationTime.time_at(block=...)` as a generator calls it on its clock's time."""
    seen = {}

    def step(clock, state, metrics):
        try:
            clock.simulation_time().time_at(block=block)
        except OverflowError as error:
            seen["error"] = error

    simulator([Generator(step)], stop=1).run()
    return seen["error"]


CALLS = [
    ("FeeModel.gas", "gas_units",
     lambda v: corvane.fee.FeeModel.gas(v, corvane.fee.GasPriceModel.constant(10.0), 2000.0)),
    ("SimulatorBuilder.with_rng_seed", "seed", lambda v: builder().with_rng_seed(v)),
    ("SimulatorBuilder.set_observe_all_interval", "interval", lambda v: builder().set_observe_all_interval(v)),
    ("SpotOracleBuilder.add_ou_process", "seed",
     lambda v: corvane.SpotOracleBuilder("USDC").add_ou_process(v, synthetic(), "ETH/USDC", 1.0, 1.0, 0.1)),
    ("SimulationTime.block_range start", "start_block", lambda v: corvane.SimulationTime.block_range(v, 2, False)),
    ("SimulationTime.block_range end", "end_block", lambda v: corvane.SimulationTime.block_range(1, v, False)),
    ("BlockNumberOrTimestamp.block_number", "n", lambda v: corvane.kestrix.BlockNumberOrTimestamp.block_number(v)),
    ("calibration.jarque_bera", "n", lambda v: corvane.calibration.jarque_bera(v, 0.0, 0.0)),
]


@pytest.mark.parametrize("value, message", [(-1, NEGATIVE), (2**64, TOO_BIG), (2**100, TOO_BIG)])
@pytest.mark.parametrize("name, parameter, call", CALLS, ids=[c[0] for c in CALLS])
def test_an_unsigned_int_out_of_range_names_its_parameter(name, parameter, call, value, message):
    with pytest.raises(OverflowError) as raised:
        call(value)
    error = raised.value
    assert type(error) is OverflowError
    assert str(error) == f"argument '{parameter}': {message}"
    assert type(error.__cause__) is OverflowError and str(error.__cause__) == message


@pytest.mark.parametrize("value, message", [(-1, NEGATIVE), (2**64, TOO_BIG)])
def test_time_at_of_a_lent_simulation_time_names_block(value, message):
    error = time_at_in_a_run(value)
    assert type(error) is OverflowError
    assert str(error) == f"argument 'block': {message}"
    assert str(error.__cause__) == message


@pytest.mark.parametrize("call, text", [
    # Signed 64-bit values and the items of a sequence argument.
    (lambda: corvane.kestrix.BlockNumberOrTimestamp.timestamp(2**63), f"argument 't': {TOO_BIG}"),
    (lambda: corvane.SpotOracleBuilder("USDC").add_custom_process("ETH/USDC", [-2**63 - 1], [1]),
     f"argument 'timestamps': {TOO_BIG}"),
    (lambda: corvane.MetricName.deserialize([256]), "argument 'data': value out of range for a byte (0 to 255)"),
    # A float parameter given an int no float holds.
    (lambda: corvane.TxRequest.new_with_order("p", "s", "0x" + "11" * 20, 10**400, {}),
     "argument 'order': int too large to convert to float"),
])
def test_other_conversions_out_of_range_name_their_parameter(call, text):
    with pytest.raises(OverflowError) as raised:
        call()
    assert type(raised.value) is OverflowError
    assert str(raised.value) == text


def test_a_wrong_type_keeps_its_type_error():
    with pytest.raises(TypeError) as raised:
        builder().with_rng_seed("1")
    assert str(raised.value) == "argument 'seed': 'str' object cannot be interpreted as an integer"
