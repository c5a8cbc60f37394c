"""Fee models (corvane.fee) and execution-cost models (corvane.execution_cost) as Python sees them.

What the models charge and estimate is shown in src/python/model_classes_test.cc, which reads the
values the classes hold."""
import math

import pytest

import corvane

fee = corvane.fee
ec = corvane.execution_cost


@pytest.mark.parametrize("call, error, text", [
    (lambda: fee.FeeModel.constant(1.0, "A/B"), ValueError, "does not match pattern"),
    (lambda: fee.FeeModel.gas(21000, GasPrice(), 2000.0, ""), ValueError, ""),
    (lambda: fee.FeeModel.gas(21000, 10.0, 2000.0), TypeError,
     "argument 'gas_price': 'float' object cannot be cast as 'GasPriceModel'"),
    (lambda: fee.FeeModel.gas(-1, GasPrice(), 2000.0), OverflowError, ""),
    (lambda: ec.ExecutionCostModel.uniswap_naive(ec.ConstantDeviationEstimator(0.01), True), TypeError,
     "argument 'estimator': 'ConstantDeviationEstimator' object cannot be cast as 'NaiveSlippageEstimator'"),
    (lambda: ec.ExecutionCostModel.uniswap_constant(ec.ConstantDeviationEstimator(0.01), 1), TypeError,
     "argument 'apply_to_unprotected_only'"),
    (lambda: ec.NaiveSlippageEstimator(0.02), TypeError,
     "argument 'volatility': 'float' object cannot be cast as 'VolatilityEstimator'"),
    (lambda: ec.AlmgrenChrisEstimator(ec.VolatilityEstimator.constant(0.02), 0.1), TypeError, "adv_usd"),
])
def test_refusals(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert text in str(raised.value)


def GasPrice():
    return fee.GasPriceModel.constant(10.0)


def test_every_class_and_static_method_makes_an_object():
    vol = ec.VolatilityEstimator.constant(0.02)
    made = [
        fee.GasPriceModel.eip1559(30.0, 2.0), fee.FeeModel.gas(21000, GasPrice(), 2000.0, fee_token="ETH"),
        fee.FeeModel.constant(-1.0),
        ec.SpreadEstimator.none(), ec.SpreadEstimator.fixed(5.0), ec.SpreadEstimator.proportional(0.5),
        ec.VolumeImpactEstimator.none(), ec.VolumeImpactEstimator.linear(0.1, 1e6),
        ec.VolumeImpactEstimator.square_root(0.1, 1e6), ec.VolumeImpactEstimator.power_law(1.0, 0.5, 1e6),
        ec.ExecutionCostModel.uniswap_naive(ec.NaiveSlippageEstimator(vol, volume_impact=None, spread=None), True),
        ec.ExecutionCostModel.uniswap_almgren_chris(ec.AlmgrenChrisEstimator(vol, 0.1, 1e6), False),
        ec.ExecutionCostModel.uniswap_constant(ec.ConstantDeviationEstimator(-0.01), True),
        ec.UniswapV3NativeTxTransformer(), ec.UniswapV3NativeTxTransformer(False),
    ]
    assert [type(m).__module__ for m in made[:3]] == ["corvane.fee"] * 3
    assert all(type(m).__module__ == "corvane.execution_cost" for m in made[3:])
    with pytest.raises(TypeError):
        fee.FeeModel()


# A 1,000-WETH pool over the whole price range, opened at the tick at or below 2,000 USDC/WETH, into which
# one actor sells 100 WETH at block 1. A Uniswap model draws a deviation d and limits the swap to the price
# times (1 - d); the constant model's d is its own.
ORIGIN = 1438269973
START = 1.0001 ** math.floor(math.log(2000e-12) / math.log(1.0001)) * 1e12
UNLIMITED = START * (1000 / (1000 + 100 * 0.997)) ** 2  # the constant product, the 0.3 % fee kept back
SELL_100 = {"name": "swap", "args": {"amount0_in": "100"}}
RAW_SELL_100 = {"name": "raw_swap", "args": {"zero_for_one": True, "amount_specified": str(100 * 10**18)}}


def constant_model(apply_to_unprotected_only=True):
    return ec.ExecutionCostModel.uniswap_constant(ec.ConstantDeviationEstimator(0.01), apply_to_unprotected_only)


def naive_model():
    estimator = ec.NaiveSlippageEstimator(ec.VolatilityEstimator.constant(0.02), min_deviation=0.01)
    return ec.ExecutionCostModel.uniswap_naive(estimator, True)


def price_after(payload, model, road):
    """The pool's price after the swap, the model attached by `road`."""
    time = corvane.SimulationTime.block_range(1, 2, False)
    spot = corvane.SpotOracleBuilder("USDC")
    spot.add_custom_process("WETH/USDC", [ORIGIN, ORIGIN + 1200], [2000.0, 2000.0])
    state = corvane.SharedStateBuilder(spot)
    pool, _ = corvane.implementations.UniswapV3NativeFactory().build("weth_usdc", time, state, {"Custom": {
        "symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": "0.003", "decimals0": 18, "decimals1": 6,
        "initial_balance": {"amount": "1000", "unit": "token0"}}})
    b = corvane.SimulatorBuilder(time, state)
    if model is not None and road == "add_protocol_with_cost_model":
        b.add_protocol_with_cost_model(pool, model)
    else:
        b.add_protocol(pool)
        if model is not None:
            b.set_execution_cost("weth_usdc", model)
    b.with_rng_seed(42)
    b.set_observe_all_interval(1)
    seller = b.add_actor(corvane.ActorBuilder("seller").with_balance("WETH", 1000).with_balance("USDC", 0))
    seller.submit_tx(corvane.TxRequest.new_random("weth_usdc", "seller", payload))
    return b.build().run_to_dict()["weth_usdc.dex_spot"]["values"][-1]


ROADS = ["set_execution_cost", "add_protocol_with_cost_model"]


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("what, payload, model, expected", [
    ("no model", SELL_100, lambda: None, pytest.approx(UNLIMITED, rel=1e-4)),
    ("constant", SELL_100, constant_model, pytest.approx(START * 0.99, rel=1e-6)),
    ("constant, its own price limit kept", {"name": "swap", "args": {"amount0_in": "100", "price_limit": "1900"}},
     constant_model, pytest.approx(1900, rel=1e-3)),
    ("constant, its own price limit replaced", {"name": "swap", "args": {"amount0_in": "100", "price_limit": "1900"}},
     lambda: constant_model(False), pytest.approx(START * 0.99, rel=1e-6)),
    ("constant, raw swap", RAW_SELL_100, constant_model, pytest.approx(START * 0.99, rel=1e-6)),
])
def test_a_uniswap_model_limits_the_generic_swap(what, payload, model, expected, road):
    assert price_after(payload, model(), road) == expected, what


@pytest.mark.parametrize("road", ROADS)
def test_the_naive_model_limits_the_generic_swap_as_the_raw_swap(road):
    # The same seed draws the same deviation for both forms of the one sale: at least 1 % less a little noise.
    raw = price_after(RAW_SELL_100, naive_model(), road)
    assert START * 0.97 < raw < START * 0.995
    assert price_after(SELL_100, naive_model(), road) == pytest.approx(raw, rel=1e-12)
