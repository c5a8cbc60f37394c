"""MutSharedState (a generator's `next`) and RevertibleSharedState (a protocol's `execute_tx`)."""
import pytest

import corvane
from run_support import CHECKSUMMED, POISONED, Generator, Protocol, outcome, simulator, wallet

OTHER = "0x" + "22" * 20


def tokens(w):
    """Whole USDC of a wallet (balances are kept in the token's smallest unit)."""
    return w.get_balance_of("USDC") / 10**6


def run_steps(*steps, stop=200):
    """Runs a generator whose n-th call runs steps[n] (then nothing) on blocks 0, 100, ..."""
    calls = iter(steps)
    simulator([Generator(lambda c, s, m: next(calls, lambda *a: None)(c, s, m))], stop=stop).run()


def test_a_kept_view_is_poisoned_and_the_new_one_works():
    seen = {}

    def first(clock, state, metrics):
        seen["kept"] = state
        seen["clock"] = clock

    def second(clock, state, metrics):
        kept = seen["kept"]
        seen["list"] = outcome(kept.list_wallets)
        seen["fresh"] = outcome(state.list_wallets)
        seen["bad_addr"] = outcome(kept.get_wallet, "0xnope")
        seen["registry"] = outcome(kept.get_parameters().all_actors)
        seen["clock"] = outcome(seen["clock"].current_time)
        try:
            kept.list_wallets()
        except Exception:  # noqa: BLE001 - must not be reached
            seen["caught_as_exception"] = True
        except BaseException:  # noqa: BLE001
            seen["caught_as_exception"] = False

    run_steps(first, second)
    # The panic exception: not an Exception, so ordinary handlers let it through.
    assert seen["caught_as_exception"] is False
    assert seen["list"] == ("PanicException", POISONED)
    assert seen["registry"] == ("PanicException", POISONED)
    assert seen["clock"] == ("PanicException", POISONED)
    assert seen["fresh"] == ("ok", [])
    assert seen["bad_addr"] == ("PyWalletError", "wallet: EthAddr conversion error: 0xnope")


@pytest.mark.parametrize("spelling", [CHECKSUMMED, CHECKSUMMED.lower(), CHECKSUMMED[2:]])
def test_wallets_are_found_under_every_spelling_of_the_address(spelling):
    seen = {}

    def step(clock, state, metrics):
        seen["absent"] = state.get_wallet(spelling)
        seen["first"] = state.insert_wallet(spelling, wallet(5))
        seen["second"] = state.insert_wallet(CHECKSUMMED.lower(), wallet(7))
        seen["found"] = state.get_wallet(spelling)
        seen["listed"] = state.list_wallets()
        found = seen["found"]
        found.transfer_to("USDC", 10**6)  # a copy: the engine's wallet does not change
        seen["again"] = state.get_wallet(CHECKSUMMED)

    run_steps(step)
    assert seen["absent"] is None and seen["first"] is None
    assert tokens(seen["second"]) == 5
    assert tokens(seen["found"]) == 8 and tokens(seen["again"]) == 7
    assert seen["listed"] == [CHECKSUMMED]


def test_bad_addresses_and_unknown_actors():
    seen = {}
    upper_x = "0X" + CHECKSUMMED[2:]

    def step(clock, state, metrics):
        seen["get"] = outcome(state.get_wallet, upper_x)
        seen["insert"] = outcome(state.insert_wallet, upper_x, wallet())
        seen["short"] = outcome(state.get_wallet, CHECKSUMMED[:-1])
        seen["names"] = [state.actor_name_to_addr(n) for n in ("alice", "has space", "1abc")]
        seen["not_a_wallet"] = outcome(state.insert_wallet, CHECKSUMMED, object())

    run_steps(step)
    assert seen["get"] == ("PyWalletError", "wallet: EthAddr conversion error: " + upper_x)
    assert seen["insert"] == ("ParseAddrError", "Parsing error: field `0` parse failed.")
    assert seen["short"][0] == "PyWalletError"
    assert seen["names"] == [None, None, None]
    assert seen["not_a_wallet"][0] == "TypeError" and "py_wallet" in seen["not_a_wallet"][1]


def protocol_run(execute, *, before=None):
    """A generator sends one request to a protocol at block 0; `before` runs in its `next` first
    and `after` reads the state at block 100."""
    seen = {}

    def step(clock, state, metrics):
        if clock.current_block() == 0:
            if before:
                before(state)
            return [corvane.TxRequest("proto", "gen", CHECKSUMMED, None)]
        seen["after"] = state.list_wallets()
        seen["old"] = state.get_wallet(OTHER)
        return []

    simulator([Generator(step)], [Protocol(execute)], stop=100).run()
    return seen


def test_a_wallet_inserted_by_a_failing_request_is_undone():
    def execute(clock, state, tx):
        assert state.insert_wallet(CHECKSUMMED, wallet()) is None
        assert tokens(state.insert_wallet(OTHER, wallet(9))) == 1
        assert sorted(state.list_wallets()) == sorted([CHECKSUMMED, OTHER])
        raise ValueError("boom")

    seen = protocol_run(execute, before=lambda state: state.insert_wallet(OTHER, wallet(1)))
    assert seen["after"] == [OTHER] and tokens(seen["old"]) == 1


def test_a_wallet_inserted_by_a_request_that_succeeds_stays():
    seen = protocol_run(lambda clock, state, tx: state.insert_wallet(CHECKSUMMED.lower(), wallet()))
    assert seen["after"] == [CHECKSUMMED]


class Reentrant(corvane.TokenMetadata):
    """Token metadata whose pickling reads the registry of the view that is storing it."""

    def dumps(self):
        self.registry.all_actors()
        return b"never"


# A protocol's wallet is turned into the engine's form under the write access (it is recorded with
# the request); a registry of the same loan read from Python code run there must refuse, not wait
# on its own caller. A generator's view converts the wallet before it takes the access.
@pytest.mark.parametrize("writer, expected", [("revertible", "PyWalletError"), ("mut", "ok")])
def test_a_registry_read_while_its_state_is_written_is_refused(writer, expected):
    seen = {}

    def insert(state):
        metadata = Reentrant("USD Coin", "USDC", 6)
        metadata.registry = state.get_parameters()
        w = corvane.Wallet(holdings={"USDC": 1}, tokens_metadata={"USDC": metadata}, erc721_tokens=[],
                           actor_name="x")
        seen["insert"] = outcome(state.insert_wallet, CHECKSUMMED, w)

    if writer == "revertible":
        protocol_run(lambda clock, state, tx: insert(state))
    else:
        protocol_run(lambda *a: None, before=insert)
    kind, text = seen["insert"]
    assert kind == expected
    if expected != "ok":
        assert "did not pickle: RuntimeError: Already mutably borrowed" in text


def test_a_kept_revertible_state_is_poisoned():
    kept = []

    def execute(clock, state, tx):
        if kept:
            tx.payload.append(outcome(kept[0].list_wallets))
        kept.append(state)

    log = []
    proto = Protocol(execute)
    requests = [corvane.TxRequest("proto", "gen", CHECKSUMMED, log) for _ in range(2)]
    simulator([Generator(lambda *a: requests)], [proto]).run()
    assert log == [("PanicException", POISONED)]


def test_ensure_loaded_for_block():
    seen = {}

    def step(clock, state, metrics):
        seen["loaded"] = state.ensure_loaded_for_block(clock)
        seen["not_a_clock"] = outcome(state.ensure_loaded_for_block, "clock")
        seen["kept_clock"] = clock

    def later(clock, state, metrics):
        seen["stale_clock"] = outcome(state.ensure_loaded_for_block, seen["kept_clock"])

    run_steps(step, later)
    assert seen["loaded"] is None
    assert seen["not_a_clock"][0] == "TypeError" and "py_clock" in seen["not_a_clock"][1]
    assert seen["stale_clock"] == ("PanicException", POISONED)
    assert not hasattr(corvane.RefSharedState, "ensure_loaded_for_block")


@pytest.mark.parametrize("keep, kept_types", [
    (lambda c, s: [], []),
    (lambda c, s: [c, s], ["SimulationClock", "RevertibleSharedState"]),
    (lambda c, s: [c.simulation_time()], ["RefSimulationTime"]),
])
def test_what_execute_tx_is_given_works_at_every_request_and_what_a_request_kept_stays_ended(keep, kept_types):
    # The objects of a request may be the ones of the previous request when nothing of those was
    # kept; whatever was kept is never given again and stays poisoned.
    probes = {"SimulationClock": lambda x: x.current_time(), "RevertibleSharedState": lambda x: x.list_wallets(),
              "RefSimulationTime": lambda x: x.start_block()}
    kept, seen = [], []

    def execute(clock, state, tx):
        seen.append((tx.payload, clock.current_block(), outcome(state.list_wallets), outcome(clock.current_time),
                     [(type(x).__name__, outcome(probes[type(x).__name__], x)) for x in kept],
                     any(x is y for x in (clock, state) for y in kept)))
        kept[:] = keep(clock, state)

    proto = Protocol(execute)
    blocks = iter([[corvane.TxRequest("proto", "gen", CHECKSUMMED, k) for k in (0, 1)],
                   [corvane.TxRequest("proto", "gen", CHECKSUMMED, 2)]])
    simulator([Generator(lambda *a: next(blocks, []))], [proto], stop=100).run()
    ended = [(t, ("PanicException", POISONED)) for t in kept_types]
    assert [s[:3] for s in seen] == [(0, 0, ("ok", [])), (1, 0, ("ok", [])), (2, 100, ("ok", []))]
    assert [s[3][0] for s in seen] == ["ok"] * 3
    assert [s[4] for s in seen] == [[], ended, ended]
    assert [s[5] for s in seen] == [False] * 3


def test_objects_execute_tx_is_given_again_after_a_request_that_kept_nothing_end_with_the_request_that_keeps_them():
    # After a request that kept nothing, the next request may be given the very same objects, their
    # loans not ended in between; a request that keeps them still ends them when it returns.
    kept, seen = [], []

    def probe(x):
        return type(x).__name__, outcome(x.current_time if hasattr(x, "current_time") else x.list_wallets)

    def execute(clock, state, tx):
        seen.append((tx.payload, clock.current_block(), outcome(state.list_wallets), [probe(x) for x in kept]))
        kept[:] = [clock, state] if tx.payload % 2 else []

    proto = Protocol(execute)
    blocks = iter([[corvane.TxRequest("proto", "gen", CHECKSUMMED, k) for k in (0, 1, 2)],
                   [corvane.TxRequest("proto", "gen", CHECKSUMMED, k) for k in (3,)]])
    sim = simulator([Generator(lambda *a: next(blocks, []))], [proto], stop=100)
    sim.run()
    ended = [("SimulationClock", ("PanicException", POISONED)), ("RevertibleSharedState", ("PanicException", POISONED))]
    assert [s[:3] for s in seen] == [(0, 0, ("ok", [])), (1, 0, ("ok", [])), (2, 0, ("ok", [])), (3, 100, ("ok", []))]
    assert [s[3] for s in seen] == [[], [], ended, []]
    # What the last request kept, with the simulator still there and no request after it.
    assert [probe(x) for x in kept] == ended
