"""Actors from Python: `ActorBuilder` descriptions, `SimulatorBuilder.add_actor` and the requests an
`ActorHandle` queues for the engine."""
import decimal

import pytest

import corvane
from run_support import CHECKSUMMED, Generator, module_error, spot

D = decimal.Decimal
CUSTOM = {"Custom": {"symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": "0.003", "decimals0": 18,
                     "decimals1": 6, "initial_balance": {"amount": "1", "unit": "token0"}}}


def test_the_last_balance_of_a_token_wins_and_methods_chain():
    actor = corvane.ActorBuilder("alice")
    assert actor.with_balance("WETH", 10).with_balance("WETH", 3) is actor
    assert actor.get_wallet() == {"WETH": D("3")}
    assert actor.get_name() == "alice"


@pytest.mark.parametrize("amount, text", [
    ("1000.50", "1000.50"), (D("1000.50"), "1000.50"), (1000.5, "1000.5"), (0.1, "0.1"), (1e-05, "0.00001"),
    (7, "7"), (2**70, "1180591620717411303424"),
])
def test_amounts_are_read_as_decimal_text(amount, text):
    wallet = corvane.ActorBuilder("a").with_balance("USDC", amount).get_wallet()
    assert str(wallet["USDC"]) == text and isinstance(wallet["USDC"], D)


def test_a_bad_token_leaves_the_earlier_balances():
    actor = corvane.ActorBuilder("a").with_balance("USDC", 5)
    for token in ("A/B", ""):
        with module_error("PyWalletError", "^wallet: TokenSymbol conversion error: " + token + "$"):
            actor.with_balance(token, 1)
    assert actor.get_wallet() == {"USDC": D("5")}
    with pytest.raises(ValueError, match="^argument 'amount': "):
        actor.with_balance("USDC", "ten")
    assert actor.get_wallet() == {"USDC": D("5")}


@pytest.mark.parametrize("name", ["1abc", "", "a b"])
def test_names_must_be_identifiers(name):
    with module_error("PyWalletError", "^wallet: Identifier conversion error: " + name + "$"):
        corvane.ActorBuilder(name)


def test_metric_lists():
    actor = corvane.ActorBuilder("a").require_metric("m").require_metric("m").require_metrics([])
    assert actor.require_metrics(["x", "y"]) is actor
    for bad in ("xy", ["x", 1]):
        with pytest.raises(TypeError, match="^argument 'metrics': "):
            actor.require_metrics(bad)


def builder(stop=20):
    time = corvane.SimulationTime.block_range(0, stop, False)
    return corvane.SimulatorBuilder(time, corvane.SharedStateBuilder(spot()))


def test_handles_are_made_by_the_builder_only():
    with pytest.raises(TypeError):
        corvane.ActorHandle()
    handle = builder().add_actor(corvane.ActorBuilder("alice").with_balance("USDC", 1))
    assert type(handle).__name__ == "ActorHandle" and handle.get_name() == "alice"


def requests(sender, count=1):
    return [corvane.TxRequest("nowhere", "alice", sender, {"name": "noop", "args": {}}) for _ in range(count)]


def test_pending_requests_are_counted_until_the_engine_takes_them():
    b = builder()
    handle = b.add_actor(corvane.ActorBuilder("alice"))
    assert handle.pending_tx_count() == 0
    handle.submit_tx(requests(CHECKSUMMED)[0])
    assert handle.pending_tx_count() == 1
    handle.submit_txs(requests(CHECKSUMMED, 2))
    handle.submit_txs([])
    assert handle.pending_tx_count() == 3
    b.set_observe_all_interval(10)
    sim = b.build()
    next(iter(sim))  # the first block's requests were collected (and failed: no such protocol)
    assert handle.pending_tx_count() == 0


@pytest.mark.parametrize("third, error", [
    (5, "TypeError"),
    (corvane.TxRequest("p", "s", "0x12", None), "ParseAddrError"),
])
def test_a_bad_request_among_several_queues_nothing(third, error):
    handle = builder().add_actor(corvane.ActorBuilder("alice"))
    with pytest.raises(BaseException) as raised:
        handle.submit_txs(requests(CHECKSUMMED, 2) + [third])
    assert type(raised.value).__name__ == error
    with pytest.raises(TypeError, match="^argument 'txs': "):
        handle.submit_txs("abc")
    assert handle.pending_tx_count() == 0


def test_a_refused_actor_costs_the_builder_nothing():
    time = corvane.SimulationTime.block_range(0, 20, False)
    state = corvane.SharedStateBuilder(spot())
    pool, _ = corvane.implementations.UniswapV3NativeFactory().build("weth_usdc", time, state, CUSTOM)
    b = corvane.SimulatorBuilder(time, state)
    b.add_protocol(pool)
    seen = {}

    def look(clock, state, metrics):
        seen.update(state.get_wallet(state.actor_name_to_addr("alice")).holdings)

    b.add_tx_generator(Generator(look))
    alice = corvane.ActorBuilder("alice").with_balance("USDC", 5)
    b.add_actor(alice)
    # A second actor of one name would take over the first one's wallet: it is refused.
    with module_error("SimulatorBuilderError", "^Error when creating builder: Actor already exists alice$"):
        b.add_actor(alice.with_balance("USDC", 7))
    with module_error("SimulatorBuilderError", "^Error when creating builder: Unknown token symbol ZZZQQ$"):
        b.add_actor(corvane.ActorBuilder("carol").with_balance("ZZZQQ", 1))
    sim = b.build()  # the protocol, the generator and the first actor are all still there
    assert sim.list_protocols() == ["weth_usdc"]
    sim.run()
    assert seen == {"USDC": 5_000_000}


REFUSED_BALANCE = "Actor {} cannot start with a balance of {} {}: an initial balance is an amount of zero or more"


# A wallet holds what it owns: a negative or NaN initial balance is refused where the actor is
# added, on both roads, and the builder keeps nothing of the refused actor.
@pytest.mark.parametrize("amount, shown", [(-5, "-5"), ("-0.001", "-0.001"), (D("-1E+3"), "-1000")])
def test_a_negative_initial_balance_is_refused_by_the_builder(amount, shown):
    b = builder()
    lp = corvane.ActorBuilder("lp").with_balance("USDC", 1).with_balance("WETH", amount)
    with module_error("SimulatorBuilderError", "^Error when creating builder: " + REFUSED_BALANCE.format("lp", shown, "WETH") + "$"):
        b.add_actor(lp)
    b.add_actor(corvane.ActorBuilder("lp").with_balance("WETH", 0))  # nothing of the refused one is left
    for bad in (float("nan"), float("inf"), float("-inf"), D("NaN"), D("-Infinity")):
        with pytest.raises(ValueError, match="^argument 'amount': invalid decimal number text$"):
            corvane.ActorBuilder("lp").with_balance("WETH", bad)


@pytest.mark.parametrize("reader, amount, shown", [
    ("from_json", -1000, "-1000"), ("from_json", "-0.5", "-0.5"), ("from_json", "nan", "NaN"),
    ("from_yaml", -1000, "-1000"), ("from_yaml", "NaN", "NaN"),
])
def test_a_negative_or_nan_configuration_wallet_is_refused(reader, amount, shown):
    import json

    import yaml
    from test_simulator_config import offline_config, outcome
    config = offline_config(actors=[{"name": "alice", "wallet": {"WETH": "0.5", "USDC": amount}}])
    text = json.dumps(config) if reader == "from_json" else yaml.safe_dump(config)
    assert outcome(getattr(corvane.SimulatorConfig, reader)(text).build) == (
        "SimulatorBuildError: Error when building simulator: " + REFUSED_BALANCE.format("alice", shown, "USDC"))
