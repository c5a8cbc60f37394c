"""TxRequest and its road into the engine and back to a protocol written in Python."""
import pytest

import corvane
from run_support import CHECKSUMMED, Generator, Protocol, module_error, simulator

TxRequest = corvane.TxRequest


def deliver(*requests):
    """Sends the requests from a generator at block 0; returns what the protocol received."""
    proto = Protocol(lambda *a: None)
    gen = Generator(lambda clock, state, metrics: list(requests))
    simulator([gen], [proto]).run()
    return proto.received


def refused(request):
    """The text of the step failure that submitting `request` causes."""
    with module_error("SimulatorError") as raised:
        deliver(request)
    return str(raised.value)


def test_constructors_and_properties():
    t = TxRequest("proto", "src", "0xab", None)
    assert (t.protocol, t.source, t.sender, t.order, t.payload) == ("proto", "src", "0xab", 0.0, None)
    assert TxRequest.new_with_order("p", "s", "x", 2, None).order == 2.0
    t.order = 3
    t.payload = payload = object()
    assert t.order == 3.0 and t.payload is payload
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del t.order
    with pytest.raises(TypeError, match="argument 'sender'"):
        TxRequest("p", "s", 5, None)
    with pytest.raises(TypeError):
        type("Sub", (TxRequest,), {})


def test_new_random_is_the_address_book_address_in_checksum_form():
    first = TxRequest.new_random("proto", "alice", None).sender
    assert first == TxRequest.new_random("other", "alice", 1).sender
    assert first != TxRequest.new_random("proto", "bob", None).sender
    assert first.startswith("0x") and len(first) == 42 and first != first.lower()
    # The engine reads it back and hands it out in the same checksum form.
    assert deliver(TxRequest.new_random("proto", "alice", None))[0].sender == first
    assert TxRequest.new_random("proto", "", None).sender.startswith("0x")


@pytest.mark.parametrize("sender", [CHECKSUMMED.lower(), CHECKSUMMED[2:].upper(), CHECKSUMMED])
def test_senders_reach_the_protocol_in_checksum_form(sender):
    assert deliver(TxRequest("proto", "gen", sender, None))[0].sender == CHECKSUMMED


def test_payload_objects_keep_their_identity_and_order_sorts():
    payload = object()
    late = TxRequest.new_with_order("proto", "gen", CHECKSUMMED, 2.0, "late")
    early = TxRequest.new_with_order("proto", "gen", CHECKSUMMED, 1.0, payload)
    received = deliver(late, early, TxRequest("proto", "gen", CHECKSUMMED, None))
    assert [r.payload for r in received] == [None, payload, "late"]
    assert received[1].payload is payload
    assert received[0].protocol == "proto" and received[0].source == "gen"


def test_an_address_protocol_id_keeps_its_casing():
    proto = Protocol(lambda *a: None, name=CHECKSUMMED)
    gen = Generator(lambda *a: [TxRequest(CHECKSUMMED, "gen", CHECKSUMMED, 1)])
    simulator([gen], [proto]).run()
    assert proto.received[0].protocol == CHECKSUMMED


@pytest.mark.parametrize("request_, message", [
    (TxRequest("bad protocol", "", "nohex", None), "Parsing error: "),
    (TxRequest("proto", "", "nohex", None), "Parsing error: field `0` parse failed."),
    (TxRequest("proto", "", "0X" + CHECKSUMMED[2:], None), "Parsing error: field `0` parse failed."),
    (TxRequest("proto", "", CHECKSUMMED, {"args": {}}), "Error Pythonize: missing field `name`"),
    (TxRequest("proto", "", CHECKSUMMED, {"name": "swap"}), "Error Pythonize: missing field `args`"),
    (TxRequest("proto", "", CHECKSUMMED, {"name": "1swap", "args": {}}), "Error Pythonize: "),
])
def test_requests_that_cannot_enter_the_engine(request_, message):
    assert message in refused(request_)


def test_a_generic_payload_never_reaches_a_python_protocol():
    extra = {"name": "swap", "args": {"amount": 5}, "other": object()}  # the extra key is not examined
    assert deliver(TxRequest("proto", "gen", CHECKSUMMED, extra)) == []


class Duck:
    protocol, source, sender, order, payload = "proto", "gen", CHECKSUMMED, 0, "duck"


def test_any_object_with_the_five_attributes_is_a_request():
    assert deliver(Duck())[0].payload == "duck"
    no_order = type("NoOrder", (), {k: v for k, v in vars(Duck).items() if k != "order"})()
    assert "AttributeError" in refused(no_order)
    bad_sender = Duck()
    bad_sender.sender = 5
    assert "TypeError: failed to extract field PyTxRequest.sender" in refused(bad_sender)
