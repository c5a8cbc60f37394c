"""The native Uniswap V3 factory from Python (`build`, `build_from_config`) and the pool-state
assertion of `corvane.test_common`."""
import decimal

import pytest

import corvane
from run_support import ORIGIN_TS, module_error

# One WETH priced at 2,000 USDC: sqrt price, tick and liquidity of the pool it makes.
CUSTOM = {"symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": "0.003", "decimals0": 18, "decimals1": 6,
          "initial_balance": {"amount": "1", "unit": "token0"}}
POOL = {"sqrt_price_x96": "3543049682531703600807385", "liquidity": "44721359549996", "tick": "-200312"}


def inputs():
    time = corvane.SimulationTime.block_range(1, 10, False)
    spot = corvane.SpotOracleBuilder("USDC")
    spot.add_custom_process("WETH/USDC", [ORIGIN_TS], [2000])
    return time, corvane.SharedStateBuilder(spot)


def simulator(*pools):
    time, state = inputs()
    factory = corvane.implementations.UniswapV3NativeFactory()
    adapters = [factory.build(name, time, state, {"Custom": CUSTOM})[0] for name in pools]
    b = corvane.SimulatorBuilder(time, state)
    b.add_protocols(adapters)
    return b.build()


def test_a_custom_pool_is_in_its_expected_state():
    sim = simulator("weth_usdc")
    assert corvane.test_common.assert_protocol_native(sim, dict(POOL, other="x")) is None


@pytest.mark.parametrize("change, error, message", [
    ({"tick": "-200311"}, AssertionError, "bad tick: pool -200312, expected -200311"),
    ({"tick": "-0200312"}, AssertionError, "bad tick"),
    ({"sqrt_price_x96": "1", "liquidity": "1"}, AssertionError, "bad sqrt_price_x96"),
    ({"liquidity": "44721359549995"}, AssertionError, "bad liquidity"),
    ({"liquidity": None}, KeyError, "liquidity"),
])
def test_a_differing_pool_fails_at_its_first_difference(change, error, message):
    expected = {k: v for k, v in dict(POOL, **change).items() if v is not None}
    with pytest.raises(error, match=message):
        corvane.test_common.assert_protocol_native(simulator("weth_usdc"), expected)


@pytest.mark.parametrize("pools, message", [
    ((), "has no native Uniswap V3 protocol"),
    (("a", "b"), "^Too many elements are matching the query$"),
])
def test_the_simulator_must_hold_exactly_one_native_pool(pools, message):
    with pytest.raises(AssertionError, match=message):
        corvane.test_common.assert_protocol_native(simulator(*pools), POOL)


def test_the_assertion_takes_a_dict_of_texts():
    sim = simulator("weth_usdc")
    for value in (list(POOL.items()), dict(POOL, tick=-200312)):
        with pytest.raises(TypeError, match="^argument 'value': "):
            corvane.test_common.assert_protocol_native(sim, value)
    with pytest.raises(TypeError, match="^argument 'simulator': "):
        corvane.test_common.assert_protocol_native(object(), POOL)


@pytest.mark.parametrize("config", [[("Custom", CUSTOM)], '{"Custom": {}}', {"Custom": CUSTOM, "Historical": {}}])
def test_build_takes_a_mapping_of_one_kind(config):
    time, state = inputs()
    with module_error("PythonizeError"):
        corvane.implementations.UniswapV3NativeFactory().build("p", time, state, config)


def test_decimals_anywhere_read_as_their_text():
    D = decimal.Decimal
    time, state = inputs()
    config = {"initial_state": {"custom_state": {"pools": [dict(CUSTOM, pool_name="c1", fee_tier=D("0.003"),
                                                                initial_balance=(("amount", D("1")),))]}}}
    # A tuple of pairs is no mapping: the decimal inside is turned to text but the record refuses it.
    with module_error("PythonizeError"):
        corvane.implementations.UniswapV3NativeFactory().build_from_config(time, state, config)
    pool = dict(CUSTOM, pool_name="c1", fee_tier=D("0.003"), initial_balance={"amount": D("1"), D("5"): "ignored",
                                                                                 "unit": "token0"})
    protocols, generators = corvane.implementations.UniswapV3NativeFactory().build_from_config(
        time, state, {"initial_state": {"custom_state": {"pools": [pool]}}})
    assert [type(p).__name__ for p in protocols] == ["ProtocolAdapter"] and generators == []
    b = corvane.SimulatorBuilder(time, state)
    b.add_protocols(protocols)
    corvane.test_common.assert_protocol_native(b.build(), POOL)


def test_build_from_config_forms():
    time, state = inputs()
    factory = corvane.implementations.UniswapV3NativeFactory()
    with module_error("PythonizeError",
                      "^Error Pythonize: data did not match any variant of untagged enum SimulationOrBacktest"):
        factory.build_from_config(time, state, {"initial_state": {}, "other": 1})
    assert factory.build_from_config(time, state, {"pools": []}) == ([], [])
    corvane.SimulatorBuilder(time, state)
    with module_error("SimulatorBuilderError", "Uninitialized SimulationTime$"):
        factory.build_from_config(time, state, {"pools": []})


def test_configurations_are_logged_not_printed(run_python):
    result = run_python(
        "import corvane\n"
        "corvane.activate_log()\n"
        "t = corvane.SimulationTime.block_range(1, 10, False)\n"
        "s = corvane.SpotOracleBuilder('USDC'); s.add_custom_process('WETH/USDC', [1438269973], [2000])\n"
        "import decimal\n"
        "config = {'Custom': {'symbol_token0': 'WETH', 'symbol_token1': 'USDC', 'fee_tier': decimal.Decimal('0.003'),"
        " 'decimals0': 18, 'decimals1': 6, 'initial_balance': {'amount': '1', 'unit': 'token0'}}}\n"
        "corvane.implementations.UniswapV3NativeFactory().build('p', t, corvane.SharedStateBuilder(s), config)\n",
        CORVANE_LOG="corvane::implementations=debug", NO_COLOR="1")
    assert result.returncode == 0, result.stderr
    output = result.stdout + result.stderr
    assert "Decimal('0.003')" in output and "SANITIZED CONFIG:\n" in output and "'fee_tier': '0.003'" in output
    quiet = run_python("import corvane\n" + "\n".join(result.args[2].splitlines()[2:]) + "\n")
    assert quiet.returncode == 0 and quiet.stdout == "" and quiet.stderr == ""
