"""Fee models (corvane.fee) and execution-cost models (corvane.execution_cost) as Python sees them.

What the models charge and estimate is shown in src/python/model_classes_test.cc, which reads the
values the classes hold."""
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
