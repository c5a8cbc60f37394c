"""The main road: a synthetic period, a custom spot path, a native Uniswap V3 pool built by the native
factory, an actor, a Python generator issuing swaps, fee and execution-cost models, then a run."""
import datetime

import pytest

import corvane

ORIGIN_TS = 1438269973
CUSTOM = {"Custom": {"symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": "0.003",
                     "initial_balance": {"amount": "1000", "unit": "token0"}, "decimals0": 18, "decimals1": 6}}


def pool_builder(stop=1001, pools=("weth_usdc",)):
    time = corvane.SimulationTime.block_range(1, stop, False)
    spot = corvane.SpotOracleBuilder("USDC")
    spot.add_custom_process("WETH/USDC", [ORIGIN_TS + 12 * b for b in range(0, 1200, 100)],
                            [2000 + i for i in range(12)])
    state = corvane.SharedStateBuilder(spot)
    factory = corvane.implementations.UniswapV3NativeFactory()
    adapters = []
    for name in pools:
        adapter, generators = factory.build(name, time, state, CUSTOM)
        assert generators == []
        adapters.append(adapter)
    b = corvane.SimulatorBuilder(time, state)
    return b, adapters


def with_models(b, adapters):
    ec = corvane.execution_cost
    b.add_protocol_with_cost_model(
        adapters[0], ec.ExecutionCostModel.uniswap_naive(ec.NaiveSlippageEstimator(ec.VolatilityEstimator.constant(0.02)),
                                                         True))
    b.set_fee_model("weth_usdc", corvane.fee.FeeModel.gas(21000, corvane.fee.GasPriceModel.constant(10.0), 2000.0))
    return b.build()


def test_run_to_dict_pairs_every_observation_with_its_time():
    sim = with_models(*pool_builder())
    result = sim.run_to_dict()
    assert "weth_usdc.liquidity" in result and "weth_usdc.total_fees:{token=\"USDC\"}" in result
    for name, series in result.items():
        assert list(series) == ["block_timestamps", "values"], name
        # Observation blocks 1, 101, ..., 1001 (start block + k x interval), 12 s apart per block.
        assert series["block_timestamps"] == [ORIGIN_TS + 12 * b for b in range(1, 1002, 100)], name
        assert len(series["values"]) == 11, name
    assert result["weth_usdc.total_fees:{token=\"USDC\"}"]["values"] == [0.0] * 11
    assert sim.run() is None
    assert sim.run_to_dict() == {}


def test_iteration_yields_one_step_per_observation_block():
    sim = with_models(*pool_builder())
    steps = list(sim)
    assert [s.block for s in steps] == list(range(1, 1002, 100))
    assert steps[0].time == datetime.datetime(2015, 7, 30, 15, 26, 25, tzinfo=datetime.timezone.utc)
    assert steps[0].observables["weth_usdc.total_fees:{token=\"USDC\"}"] == 0
    assert sim.run() is None and sim.run_to_dict() == {}


def test_native_protocols_are_listed_but_not_handed_out():
    b, adapters = pool_builder(pools=("weth_usdc", "0x" + "aB" * 20))
    b.add_protocols(adapters)
    sim = b.build()
    assert sorted(sim.list_protocols()) == sorted(["weth_usdc", "0x" + "aB" * 20])
    for id_ in ["weth_usdc", "0x" + "ab" * 20, "0x" + "AB" * 20]:
        with pytest.raises(Exception) as raised:
            sim.get_py_protocol(id_)
        assert type(raised.value).__name__ == "DownCastProtocolError"
        assert str(raised.value) == "Can't downcast protocol: protocol is not a python protocol ?"
    assert sim.get_py_protocol("other") is None


def test_one_adapter_added_twice_is_a_duplicate_protocol():
    b, adapters = pool_builder()
    b.add_protocol(adapters[0])
    b.add_protocol(adapters[0])  # the adapter stays usable: each addition takes a copy
    with pytest.raises(Exception) as raised:
        b.build()
    assert type(raised.value).__name__ == "SimulatorBuildError"
    assert str(raised.value).startswith("Error when building simulator: ")


def test_factory_refuses_emptied_arguments():
    b, adapters = pool_builder()
    time = corvane.SimulationTime.block_range(1, 10, False)
    state = corvane.SharedStateBuilder(corvane.SpotOracleBuilder("USDC"))
    corvane.SimulatorBuilder(time, state)
    factory = corvane.implementations.UniswapV3NativeFactory()
    with pytest.raises(Exception) as raised:
        factory.build("p", time, state, CUSTOM)
    assert str(raised.value) == "Error when creating builder: Uninitialized SimulationTime"
    with pytest.raises(Exception) as raised:
        factory.build("p", corvane.SimulationTime.block_range(1, 10, False), state, CUSTOM)
    assert str(raised.value) == "Error when creating builder: Uninitialized or already taken BuilderSharedState"


def test_factory_reads_decimals_as_their_text():
    import decimal
    config = {"Custom": {"symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": decimal.Decimal("0.003"),
                         "initial_balance": {"amount": decimal.Decimal("1000"), "unit": "token0"},
                         "decimals0": 18, "decimals1": 6}}
    time = corvane.SimulationTime.block_range(1, 10, False)
    spot = corvane.SpotOracleBuilder("USDC")
    spot.add_custom_process("WETH/USDC", [ORIGIN_TS], [2000])
    state = corvane.SharedStateBuilder(spot)
    factory = corvane.implementations.UniswapV3NativeFactory()
    adapter, generators = factory.build("weth_usdc", time, state, config)
    assert type(adapter).__name__ == "ProtocolAdapter" and generators == []
    assert isinstance(config["Custom"]["fee_tier"], decimal.Decimal)  # the argument is not changed
    with pytest.raises(Exception) as raised:
        factory.build("weth_usdc", time, state, {"Other": {}})
    assert type(raised.value).__name__ == "PythonizeError"


class Swapper:
    """Sells 1 WETH for USDC every 100 blocks from the actor "trader"."""

    def __init__(self):
        self.due, self.swaps = 1, 0

    def id(self):
        return "swapper"

    def next(self, clock, state, metrics):
        # The engine visits every block while an actor is registered: wait for the block asked for.
        if clock.current_block() < self.due:
            return [], self.due
        self.due, self.swaps = clock.current_block() + 100, self.swaps + 1
        sender = state.actor_name_to_addr("trader")
        swap = corvane.TxRequest("weth_usdc", "swapper", sender, {"name": "swap", "args": {"amount0_in": "1"}})
        return [swap], self.due


def test_a_python_generator_swaps_on_a_native_pool():
    b, adapters = pool_builder()
    trader = b.add_actor(corvane.ActorBuilder("trader").with_balance("WETH", 100).with_balance("USDC", 0))
    swapper = Swapper()
    b.add_tx_generator(swapper)
    sim = with_models(b, adapters)  # a gas fee and a naive execution-cost model
    result = sim.run_to_dict()
    assert swapper.swaps == 11  # blocks 1, 101, ..., 1001
    for name, series in result.items():
        assert len(series["block_timestamps"]) == len(series["values"]) == 11, name
    volume = result["weth_usdc.total_volume_numeraire"]["values"]
    assert volume[0] > 0 and volume == sorted(volume) and volume[-1] > volume[0]
    fees = [float(f) for f in result["weth_usdc.total_fees:{token=\"WETH\"}"]["values"]]
    # Each sale pays 0.3 % of the WETH it sold: the whole 1 WETH, or less where the execution-cost model's
    # limit stopped it (a sale moves the price about 0.2 %, the model allows 0.2 % give or take its noise).
    paid = [after - before for before, after in zip([0.0] + fees, fees)]
    assert all(0.0 < p <= 0.003 * (1 + 1e-9) for p in paid), paid
    assert any(p < 0.0029 for p in paid) and any(p == pytest.approx(0.003) for p in paid), paid
    assert trader.pending_tx_count() == 0
    assert sim.run() is None and sim.run_to_dict() == {}
