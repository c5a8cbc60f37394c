"""The shortcuts of a generator's request on its way into the engine read what the general road
reads: a result of one request (converted in one step) against the same request among others,
payload identifiers found by their str object against literals, and the constructors' texts."""
import pytest

import corvane
from run_support import CHECKSUMMED, Generator, Protocol, simulator

TxRequest = corvane.TxRequest
ORIGIN_TS = 1438269973
SENT_FIRST = TxRequest("proto", "first", CHECKSUMMED, "first")


def outcome(items):
    """What the Python protocol received, as plain fields, or the text of the step's failure."""
    proto = Protocol(lambda *a: None)
    gen = Generator(lambda clock, state, metrics: list(items))
    try:
        simulator([gen], [proto]).run()
    except corvane.SimulatorError as error:
        return ("error", str(error))
    return ("ok", [(t.protocol, t.source, t.sender, t.order, t.payload) for t in proto.received])


class Duck:
    protocol, source, sender, order, payload = "proto", "duck", CHECKSUMMED, 1.5, "duck"


class NoOrder:
    protocol, source, sender, payload = "proto", "duck", CHECKSUMMED, "duck"


class NumberSender(Duck):
    sender = 5


PAYLOAD = ("payload",)


@pytest.mark.parametrize("make", [
    lambda: TxRequest("proto", "gen", CHECKSUMMED, PAYLOAD),
    lambda: TxRequest("proto", "gen", CHECKSUMMED.lower(), None),
    lambda: TxRequest.new_with_order("proto", "gen", CHECKSUMMED, 2.5, PAYLOAD),
    lambda: TxRequest.new_random("proto", "trader", PAYLOAD),
    lambda: TxRequest(CHECKSUMMED, "gen", CHECKSUMMED, PAYLOAD),  # an address as the protocol
    lambda: TxRequest("proto", "gen", CHECKSUMMED, {"name": "swap", "args": {"amount0_in": "1"}}),
    Duck,
    # Refused: each with the message of the general road.
    lambda: TxRequest("bad protocol", "gen", CHECKSUMMED, PAYLOAD),
    lambda: TxRequest("proto", "gen", "nohex", PAYLOAD),
    lambda: TxRequest("bad protocol", "gen", "nohex", PAYLOAD),  # the protocol is reported first
    lambda: TxRequest("proto", "gen", "nohex", {"name": "1swap", "args": {}}),  # the sender before the payload
    lambda: TxRequest("proto", "gen", CHECKSUMMED, {"name": "swap"}),
    lambda: TxRequest("proto", "gen", CHECKSUMMED, {"name": "swap", "args": {5: 1}}),
    lambda: TxRequest("proto", "gen", CHECKSUMMED, {"name": "swap", "args": {"a": object()}}),
    NoOrder,
    NumberSender,
    lambda: "not a request",
])
def test_one_request_reads_as_the_same_request_among_others(make):
    alone = outcome([make()])
    among = outcome([SENT_FIRST, make()])
    assert alone[0] == among[0]
    if alone[0] == "ok":
        assert among[1][0][4] == "first"
        assert alone[1] == among[1][1:]
        assert all(received[4] is made[4] for received, made in zip(alone[1], among[1][1:]))
    else:
        assert alone[1] == among[1]


def test_a_request_changed_by_its_payloads_conversion_is_read_as_it_was():
    # The payload's class is looked up after the request's texts were read: a change made then
    # belongs to the next reading.
    class Sneaky:
        def __getattribute__(self, name):
            if name == "__class__":
                request.protocol = "other"
            return object.__getattribute__(self, name)

    request = TxRequest("proto", "gen", CHECKSUMMED, Sneaky())
    assert outcome([request])[1][0][0] == "proto"
    assert request.protocol == "other"


# --- payload identifiers ---------------------------------------------------------------------------

CUSTOM = {"Custom": {"symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": "0.003", "decimals0": 18,
                     "decimals1": 6, "initial_balance": {"amount": "1000", "unit": "token0"}}}


def fresh(text):
    """A new str object of `text` (never the literal's object)."""
    return "".join(list(text))


class Swaps:
    """One swap a block; its action name and argument name made by `texts(block)`."""

    def __init__(self, texts, blocks):
        self.texts, self.blocks = texts, blocks

    def id(self):
        return "swaps"

    def next(self, clock, state, metrics):
        block = clock.current_block()
        if block >= self.blocks:
            return [], None
        name, arg, amount = self.texts(block)
        payload = {"name": name, "args": {arg: amount}}
        return [TxRequest.new_random("weth_usdc", "trader", payload)], block + 1


def pool_run(texts, blocks=24):
    t = corvane.SimulationTime.block_range(0, blocks, False)
    spot = corvane.SpotOracleBuilder("USDC")
    spot.add_custom_process("WETH/USDC", [ORIGIN_TS, ORIGIN_TS + 12 * (blocks + 1)], ["2000", "2000"])
    state = corvane.SharedStateBuilder(spot)
    pool, _ = corvane.implementations.UniswapV3NativeFactory().build("weth_usdc", t, state, CUSTOM)
    b = corvane.SimulatorBuilder(t, state)
    b.add_protocol(pool)
    b.set_observe_all_interval(1)
    b.add_actor(corvane.ActorBuilder("trader").with_balance("WETH", 1000).with_balance("USDC", 10**7))
    b.add_tx_generator(Swaps(texts, blocks))
    try:
        return repr(b.build().run_to_dict())  # compared as text: the series hold NaN
    except corvane.SimulatorRunError as error:
        return "refused: " + str(error)


# Block by block: both directions in turns, and texts the pool does not know (a refused swap).
SWAPS = [("swap", "amount0_in", "0.01"), ("swap", "amount1_in", "20"), ("swap", "amount1_in", "30"),
         ("swap", "amount0_in", "0.02"), ("swapx", "amount0_in", "0.01"), ("swap", "amount0_inx", "0.01")]


@pytest.mark.parametrize("order", [
    [0, 1, 0, 1, 2, 3, 0, 1],
    [0, 0, 1, 1, 3, 2, 4, 1, 0],
    [1, 5, 0, 1],
])
def test_payload_identifiers_made_from_new_str_objects_read_as_literals(order):
    def literal(block):
        return SWAPS[order[block % len(order)]]

    def made(block):
        return tuple(fresh(text) for text in literal(block))

    expected = pool_run(literal)
    assert pool_run(made) == expected
    # Objects dropped after each block, so that a new text can take a dropped one's address.
    assert pool_run(lambda block: tuple(fresh(t) for t in literal(block))) == expected


@pytest.mark.parametrize("name, arg", [("1swap", "amount0_in"), ("swap", "1amount"), ("swap", "amount 0")])
def test_payload_texts_that_are_no_identifiers_are_refused_after_good_ones(name, arg):
    def texts(block):
        return ("swap", "amount0_in", "0.01") if block < 3 else (fresh(name), fresh(arg), "0.01")

    def literal(block):
        return ("swap", "amount0_in", "0.01") if block < 3 else (name, arg, "0.01")

    refused = pool_run(texts)
    assert refused.startswith("refused: ") and "does not match pattern" in refused
    assert refused == pool_run(literal)


# --- the constructors' texts -----------------------------------------------------------------------

class Text(str):
    pass


@pytest.mark.parametrize("protocol, source, sender", [
    ("proto", "gen", CHECKSUMMED),
    ("", "", ""),
    ("πρωτόκολλο", "källa", "0x✓"),
    ("a" * 100, "b" * 16, "c" * 15),  # past and within the strings' inline size
    (Text("proto"), Text("gen"), Text(CHECKSUMMED)),
])
def test_constructors_keep_their_texts(protocol, source, sender):
    payload = object()
    for request in (TxRequest(protocol, source, sender, payload),
                    TxRequest.new_with_order(protocol, source, sender, 1.25, payload)):
        assert (request.protocol, request.source, request.sender) == (protocol, source, sender)
        assert type(request.protocol) is str and request.payload is payload
    request = TxRequest.new_random(protocol, source, payload)
    assert (request.protocol, request.source, request.order) == (protocol, source, 0.0)
    assert request.sender == TxRequest.new_random("x", str(source), None).sender


@pytest.mark.parametrize("call, message", [
    (lambda: TxRequest(5, "s", "x", None), "argument 'protocol': 'int' object cannot be cast as 'str'"),
    (lambda: TxRequest("p", b"s", "x", None), "argument 'source': 'bytes' object cannot be cast as 'str'"),
    (lambda: TxRequest("p", "s", None, None), "argument 'sender': 'NoneType' object cannot be cast as 'str'"),
    (lambda: TxRequest.new_with_order("p", 5, "x", 1, None),
     "argument 'source': 'int' object cannot be cast as 'str'"),
    (lambda: TxRequest.new_with_order("p", "s", "x", "1", None), "argument 'order': must be real number, not str"),
    (lambda: TxRequest.new_random(1, 2, None), "argument 'protocol': 'int' object cannot be cast as 'str'"),
    (lambda: TxRequest.new_random("p", "\ud800", None),
     "'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"),
    (lambda: TxRequest.new_random("p", "s"), "TxRequest.new_random() missing 1 required positional argument: "
                                             "'payload'"),
])
def test_constructor_arguments_that_are_refused(call, message):
    with pytest.raises((TypeError, UnicodeEncodeError)) as raised:
        call()
    assert str(raised.value).startswith(message)
