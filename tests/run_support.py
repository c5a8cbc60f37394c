"""A small simulation around user objects written in Python, for the binding tests."""
import contextlib
import re

import pytest

import corvane

ORIGIN_TS = 1438269973  # block 0 of the synthetic chain; 12 s per block
# The mixed-case example address of the checksum's published description.
CHECKSUMMED = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"
POISONED = "Poisonable pointer is poisoned, reference has been accessed after lifetime end"
USDC = corvane.TokenMetadata("USD Coin", "USDC", 6)


def raised_text(action):
    """'' or "{type}: {text}" of what `action` raised, whatever its base class."""
    try:
        action()
    except BaseException as raised:  # the panic exception is no Exception
        return f"{type(raised).__name__}: {raised}"
    return ""


def spot():
    s = corvane.SpotOracleBuilder("USDC")
    s.add_custom_process("WETH/USDC", [ORIGIN_TS + 12 * b for b in range(0, 1200, 100)],
                         [2000 + i for i in range(12)])
    return s


def simulator(generators=(), protocols=(), start=0, stop=0):
    time = corvane.SimulationTime.block_range(start, stop, False)
    b = corvane.SimulatorBuilder(time, corvane.SharedStateBuilder(spot()))
    for p in protocols:
        b.add_protocol(p)
    for g in generators:
        b.add_tx_generator(g)
    return b.build()


def wallet(amount=100):
    return corvane.Wallet(holdings={"USDC": amount}, tokens_metadata={"USDC": USDC}, erc721_tokens=[], actor_name="x")


@contextlib.contextmanager
def module_error(name, match=None):
    """The module's exception type `name` (a module attribute), raised as that very class."""
    with pytest.raises(getattr(corvane, name)) as raised:
        yield raised
    assert type(raised.value) is getattr(corvane, name)
    if match:
        assert re.search(match, str(raised.value)), str(raised.value)


def outcome(call, *args):
    """What a call does inside a user method: ("ok", result) or (exception type name, text)."""
    try:
        return ("ok", call(*args))
    except BaseException as error:  # noqa: BLE001 - the panic exception derives from BaseException
        return (type(error).__name__, str(error))


class Generator:
    """Runs `step(clock, state, metrics)` at each block and returns its requests."""

    def __init__(self, step, name="gen"):
        self.step = step
        self.name = name

    def id(self):
        return self.name

    def next(self, clock, state, metrics):
        return (self.step(clock, state, metrics) or [], None)


class Protocol:
    """Runs `execute(clock, state, tx)` for each request sent to it."""

    def __init__(self, execute, name="proto"):
        self.execute = execute
        self.name = name
        self.received = []

    def id(self):
        return self.name

    def build_tx_payload(self, source, sender, args):
        return None

    def execute_tx(self, clock, state, tx):
        self.received.append(tx)
        return self.execute(clock, state, tx)


class Observed(Protocol):
    """A protocol that registers through `register_with(registration)` and describes `ids`."""

    def __init__(self, register_with, ids=(), name="proto"):
        super().__init__(lambda *a: None, name)
        self.register_with = register_with
        self.ids = list(ids)

    def register(self, registration):
        self.register_with(registration)

    def describe(self, registry):
        return corvane.ObservableDescription(self.ids, [], [])

    def observe(self, metrics, clock, state):
        return {}
