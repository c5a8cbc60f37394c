"""A request's road into the engine reads every payload and request the same way, whether it takes
the direct reading of the common forms or the general one."""
import pytest

import corvane
from run_support import CHECKSUMMED, Generator, Protocol, module_error, simulator

TxRequest = corvane.TxRequest


def deliver(*requests):
    proto = Protocol(lambda *a: None)
    gen = Generator(lambda clock, state, metrics: list(requests))
    simulator([gen], [proto]).run()
    return proto.received


def nested(levels):
    value = 1
    for _ in range(levels):
        value = [value]
    return value


@pytest.mark.parametrize("payload, message", [
    ({"name": "swap", "args": {"1amount": 5}},
     "Error Pythonize: [0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/"),
    ({"name": "swap", "args": {5: 1}}, "Error Pythonize: invalid type: integer `5`, expected a string"),
    ({"name": "swap", "args": []}, "Error Pythonize: invalid type: sequence, expected a map"),
    ({"name": 5, "args": {}}, "Error Pythonize: invalid type: integer `5`, expected a string"),
    ({"name": "swap", "args": {"a": object()}}, "Error Pythonize: unsupported type object"),
    # The depth limit counts the payload and its "args": 128 levels below an argument are too many.
    ({"name": "swap", "args": {"a": nested(128)}}, "Error Pythonize: recursion limit exceeded"),
])
def test_dict_payloads_that_cannot_enter_the_engine(payload, message):
    with module_error("SimulatorError") as raised:
        deliver(TxRequest("proto", "gen", CHECKSUMMED, payload))
    assert message in str(raised.value)


@pytest.mark.parametrize("payload", [
    {"name": "swap", "args": {"a": nested(127)}},
    {"name": "swap", "args": {"a": "x", "b": -1, "c": 2**64 - 1, "d": 0.5, "e": None, "f": b"z"}},
    {"name": "swap", "args": {"a": "x"}, "other": object()},
    # Ints of any size, through the direct reading and through the general one (a third key); one too
    # long for a decimal text of the interpreter's (over 4,300 digits) as well.
    {"name": "swap", "args": {"a": 2**64, "b": -2**70, "c": 2**20000, "d": [2**256]}},
    {"name": "swap", "args": {"a": 2**64, "b": -2**70, "c": -2**20000}, "other": None},
])
def test_dict_payloads_that_enter_the_engine(payload):
    # A generic payload is the engine's own: it never reaches a protocol written in Python.
    assert deliver(TxRequest("proto", "gen", CHECKSUMMED, payload)) == []


def test_a_request_class_with_a_replaced_property_is_read_through_it():
    original = TxRequest.__dict__["payload"]
    TxRequest.payload = property(lambda self: "replaced")
    try:
        received = deliver(TxRequest("proto", "gen", CHECKSUMMED, "own"))
    finally:
        TxRequest.payload = original
    assert received[0].payload == "replaced"
    assert deliver(TxRequest("proto", "gen", CHECKSUMMED, "own"))[0].payload == "own"


def _replace_property(name, value):
    setattr(TxRequest, name, property(lambda self: value))


def _replace_lookup(name, value):
    TxRequest.__getattribute__ = lambda self, attr: value if attr == name else object.__getattribute__(self, attr)


@pytest.mark.parametrize("replace", [_replace_property, _replace_lookup])
def test_a_request_class_changed_after_a_request_was_read_is_read_through_the_change(replace):
    # The class was found plain when the first request was read; what changes it afterwards (and
    # what undoes the change) is seen by the next request read.
    assert deliver(TxRequest("proto", "gen", CHECKSUMMED, "own"))[0].payload == "own"
    saved = dict(TxRequest.__dict__)
    replace("payload", "replaced")
    try:
        received = deliver(TxRequest("proto", "gen", CHECKSUMMED, "own"))
    finally:
        for name in ("payload", "__getattribute__"):
            if name in saved:
                setattr(TxRequest, name, saved[name])
            elif name in TxRequest.__dict__:
                delattr(TxRequest, name)
    # Looked at once the class is plain again: the payload the engine was given.
    assert received[0].payload == "replaced"
    assert deliver(TxRequest("proto", "gen", CHECKSUMMED, "own"))[0].payload == "own"


# More mixed-case examples of the checksum's published description.
CHECKSUMMED_B = "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359"
CHECKSUMMED_C = "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB"


@pytest.mark.parametrize("senders", [
    [CHECKSUMMED, CHECKSUMMED, CHECKSUMMED],
    [CHECKSUMMED.lower(), CHECKSUMMED_B.lower(), CHECKSUMMED.lower(), CHECKSUMMED_C[2:].upper()],
    [CHECKSUMMED_C, CHECKSUMMED_B, CHECKSUMMED_C, CHECKSUMMED_B],
])
def test_a_python_protocol_gets_every_sender_in_checksum_casing(senders):
    # The checksum text is kept per address: repeated and alternating senders read the same.
    received = deliver(*(TxRequest("proto", "gen", s, None) for s in senders))
    checksummed = {c[2:].lower(): c for c in (CHECKSUMMED, CHECKSUMMED_B, CHECKSUMMED_C)}
    assert [tx.sender for tx in received] == [checksummed[s.lower().removeprefix("0x")] for s in senders]


def _anew(text):
    """An equal str made at run time (not interned)."""
    made = "".join([text[:1], text[1:]])
    assert made == text and made is not text
    return made


def _deliver_to_two(requests):
    protocols = [Protocol(lambda *a: None, "proto"), Protocol(lambda *a: None, "other")]
    simulator([Generator(lambda clock, state, metrics: list(requests))], protocols).run()
    return [(p.name, tx.protocol, tx.source, tx.sender, tx.payload) for p in protocols for tx in p.received]


def _set(**texts):
    def change(request):
        for name, value in texts.items():
            setattr(request, name, value)
        return request
    return change


@pytest.mark.parametrize("changes", [
    [],
    [_set(source="bob")],
    [_set(sender=CHECKSUMMED)],
    [_set(protocol="other")],
    [_set(protocol="other"), _set(protocol="proto")],
    [_set(source="bob"), _set(sender=CHECKSUMMED_B), _set(protocol="other")],
])
def test_requests_made_from_the_same_str_objects_read_as_ones_made_from_new_strs(changes):
    # new_random remembers what it read from a pair of interned strs; the engine must read the
    # request exactly as one made from equal strs it never saw, before and after its texts change.
    def made(protocol, source, payload):
        request = TxRequest.new_random(protocol, source, payload)
        for change in changes:
            request = change(request)
        return request

    literal = [made("proto", "alice", k) for k in range(3)]
    anew = [made(_anew("proto"), _anew("alice"), k) for k in range(3)]
    assert _deliver_to_two(literal) == _deliver_to_two(anew)
    assert [(r.protocol, r.source, r.sender) for r in literal] == [(r.protocol, r.source, r.sender) for r in anew]


def test_requests_of_many_str_pairs_read_as_ones_made_from_new_strs():
    # More pairs than the remembered entries, in turns: a request whose entry went to another pair
    # meanwhile is read from its texts.
    import sys
    names = [sys.intern(f"actor_{i}") for i in range(40)]
    protocols = [sys.intern(p) for p in ("proto", "other")]
    literal = [TxRequest.new_random(protocols[i % 2], names[i], i) for i in range(40)]
    literal += [TxRequest.new_random(protocols[i % 2], names[i], i) for i in reversed(range(40))]
    anew = [TxRequest.new_random(_anew(r.protocol), _anew(r.source), r.payload) for r in literal]
    assert _deliver_to_two(literal) == _deliver_to_two(anew)


@pytest.mark.parametrize("protocol", ["not an id", "0x12"])
def test_a_remembered_pair_that_does_not_resolve_fails_as_new_strs_do(protocol):
    import sys
    interned = sys.intern(protocol)
    for _ in range(2):  # the second time from the remembered entry
        with module_error("SimulatorError") as from_literal:
            _deliver_to_two([TxRequest.new_random(interned, "alice", None)])
        with module_error("SimulatorError") as from_anew:
            _deliver_to_two([TxRequest.new_random(_anew(protocol), _anew("alice"), None)])
        assert str(from_literal.value) == str(from_anew.value)
