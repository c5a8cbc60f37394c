"""MetricName, MetricRegistry, ObservableDescription and ObservableRegistration."""
import pickle
import subprocess
import sys

import pytest

import corvane
from run_support import CHECKSUMMED, POISONED, Generator, Observed, module_error, outcome, simulator

POOL_CONFIG = """{"name": "Lending", "singleton": "lend", "components": [],
  "protocol_metrics": [{"name": "Rate", "doc": "d", "symbol": "rate"}],
  "actor_metrics": [{"name": "Debt", "doc": "d", "symbol": "rate"}]}"""
REPEATED_JSON = """{"name": "X", "components": [], "actor_metrics": [
  {"name": "a", "doc": "d", "symbol": "debt"}, {"name": "b", "doc": "d", "symbol": "debt"}]}"""
REPEATED_YAML = """name: X
components: []
actor_metrics:
  - {name: a, doc: d, symbol: debt}
  - {name: b, doc: d, symbol: debt}
"""


def with_registry(use, register_with=lambda r: r.add_uniswap_v3_protocol(CHECKSUMMED, "WETH", "USDC")):
    """Runs `use(registry)` inside a generator's `next`, over a registry in which an observable
    protocol registered what `register_with` adds; returns what `use` returned."""
    seen = {}

    def step(clock, state, metrics):
        seen["result"] = use(state.get_parameters())

    simulator([Generator(step)], [Observed(register_with, ids=[CHECKSUMMED])]).run()
    return seen["result"]


def names(*texts):
    return with_registry(lambda reg: [corvane.MetricName(reg, t) for t in texts])


def test_equal_names_have_equal_hashes_whatever_the_address_case():
    lower, mixed, again, tick = names(CHECKSUMMED.lower() + ".dex_spot", CHECKSUMMED + ".dex_spot",
                                      CHECKSUMMED + ".dex_spot", CHECKSUMMED + ".current_tick")
    assert lower == mixed == again and hash(lower) == hash(mixed) == hash(again)
    assert {mixed: 1}[lower] == 1
    assert tick != mixed and not (tick == mixed)
    assert -1 not in {hash(n) for n in (lower, tick)}
    assert (mixed == 5, mixed != 5) == (False, True)
    with pytest.raises(TypeError):
        assert mixed < tick
    assert str(mixed).startswith("ProtocolField { field: ")
    assert repr(mixed).startswith("<corvane.MetricName object at 0x")


def test_pickled_names_come_back_equal_and_leave_main_alone():
    name, base = names(CHECKSUMMED + ".dex_spot", "current_time")
    for n in (name, base):
        back = pickle.loads(pickle.dumps(n))
        assert back == n and hash(back) == hash(n)
    function, (data,) = name.__reduce__()
    assert function is corvane.MetricName.deserialize and type(data) is bytes
    assert corvane.MetricName.deserialize(data + b"\x00\x01") == name
    assert corvane.MetricName.deserialize(list(data)) == name


# The hash is the same in every process: a name unpickled in another interpreter hashes alike. The
# child imports the module under another name, and nothing may appear in its `__main__`.
def test_the_hash_is_the_same_in_another_process():
    name, = names(CHECKSUMMED + ".dex_spot")
    child = ("import pickle, sys, __main__\n"
             "import corvane as cv\n"
             "n = pickle.loads(bytes.fromhex(sys.argv[1]))\n"
             "pickle.dumps(n)\n"
             "print(hash(n), hasattr(__main__, 'corvane'))\n")
    done = subprocess.run([sys.executable, "-c", child, pickle.dumps(name).hex()], capture_output=True, text=True,
                          timeout=60, check=True)
    assert done.stdout.split() == [str(hash(name)), "False"]


@pytest.mark.parametrize("data, error", [
    (b"", "RmpDeError"), (b"\xc0", "RmpDeError"), (b"\x81\xa3Bad\x90", "RmpDeError"),
    ("text", "TypeError"), ([256], "OverflowError"),
])
def test_deserialize_refuses_what_is_no_name(data, error):
    kind, text = outcome(corvane.MetricName.deserialize, data)
    assert kind == error, (kind, text)
    if error == "RmpDeError":
        assert text.startswith("Error decoding RMP: ")


def test_registry_translates_and_refuses():
    def use(reg):
        n = reg.str_to_metric(CHECKSUMMED.lower() + ".dex_spot")
        return (reg.metric_to_str(n), outcome(reg.str_to_metric, ""), outcome(corvane.MetricName, reg, "nope.x"),
                outcome(reg.metric_to_str, "x"), reg.all_actors())

    text, empty, unknown, wrong_type, actors = with_registry(use)
    assert text == CHECKSUMMED + ".dex_spot"
    assert empty[0] == "MicroLanguageError"
    assert empty[1].startswith("Error MicroLanguage: trying to parse metric: : ")
    assert unknown == ("MicroLanguageError", "Error MicroLanguage: Unknown protocol nope")
    assert wrong_type[0] == "TypeError" and "metric" in wrong_type[1]
    assert actors == []


def test_a_kept_registry_fails_in_a_later_call():
    kept = []
    seen = {}

    def step(clock, state, metrics):
        if kept:
            seen["later"] = outcome(corvane.MetricName, kept[0], "current_time")
        kept.append(state.get_parameters())

    simulator([Generator(step)], stop=100).run()
    assert seen["later"] == ("PanicException", POISONED)


def test_observable_description():
    with pytest.raises(TypeError, match="protocol_ids"):
        corvane.ObservableDescription("x", [], [])
    with pytest.raises(TypeError, match="aggregation_targets"):
        corvane.ObservableDescription([], [1], [])
    d = corvane.ObservableDescription(("pool",), [], [])
    assert d.protocol_ids == ["pool"]
    d.protocol_ids.append("other")
    assert d.protocol_ids == ["pool"]
    d.aggregation_outputs = ("a -> b",)
    assert d.aggregation_outputs == ["a -> b"]
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del d.protocol_ids
    with pytest.raises(TypeError):
        corvane.MetricRegistry()


def test_a_description_with_a_bad_protocol_id_fails_the_build():
    with module_error("SimulatorBuildError"):
        simulator(protocols=[Observed(lambda r: None, ids=["pool", "not an id"])])


def registration_outcomes(*calls):
    seen = []
    with_registry(lambda reg: None, lambda r: seen.extend(outcome(getattr(r, m), *a) for m, *a in calls))
    return seen


def test_registration_refusals():
    got = registration_outcomes(("add_common", "WETH"), ("add_common", []), ("add_json_protocol", REPEATED_JSON, "x", []),
                                ("add_yaml_protocol", REPEATED_YAML, "x", []),
                                ("add_json_protocol", POOL_CONFIG, "other", [object()]),
                                ("add_json_protocol", "{", "x", []))
    assert got[0][0] == "TypeError" and "tokens" in got[0][1]
    assert got[1] == ("ok", None)
    assert got[2][0] == "JsonError" and "`debt` multiple times" in got[2][1]
    assert got[3][0] == "YamlError" and "`debt` multiple times" in got[3][1]
    assert got[4][0] == "PythonizeError"
    assert got[5][0] == "JsonError" and got[5][1].startswith("Error json: ")


def test_a_singleton_configuration_registers_under_its_singleton():
    def use(reg):
        return [outcome(reg.str_to_metric, t)[0] for t in ("lend.rate", "other.rate")]

    assert with_registry(use, lambda r: r.add_json_protocol(POOL_CONFIG, "other", [])) == ["ok",
                                                                                             "MicroLanguageError"]


def test_a_kept_registration_is_poisoned():
    kept = []
    with_registry(lambda reg: None, kept.append)
    assert outcome(kept[0].add_common, ["WETH"]) == ("PanicException", POISONED)


def siphash13(data, k0=0, k1=0):
    """SipHash-1-3 of `data` (bytes), written from its published description."""
    mask = (1 << 64) - 1

    def rotl(x, b):
        return ((x << b) | (x >> (64 - b))) & mask

    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D, k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]

    def sipround():
        v[0] = (v[0] + v[1]) & mask; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & mask; v[3] = rotl(v[3], 16); v[3] ^= v[2]
        v[0] = (v[0] + v[3]) & mask; v[3] = rotl(v[3], 21); v[3] ^= v[0]
        v[2] = (v[2] + v[1]) & mask; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32)

    whole = len(data) - len(data) % 8
    for i in range(0, whole, 8):
        m = int.from_bytes(data[i:i + 8], "little")
        v[3] ^= m
        sipround()
        v[0] ^= m
    b = ((len(data) & 0xFF) << 56) | int.from_bytes(data[whole:], "little")
    v[3] ^= b
    sipround()
    v[0] ^= b
    v[2] ^= 0xFF
    for _ in range(3):
        sipround()
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def test_siphash13_matches_a_published_vector():
    # The reference implementation's SipHash-1-3 of the empty input under the key 00 01 .. 0f.
    key = bytes(range(16))
    assert siphash13(b"", int.from_bytes(key[:8], "little"), int.from_bytes(key[8:], "little")) == 0xABAC0158050FC4DC


def python_hash(feed):
    value = siphash13(feed)
    value = value - (1 << 64) if value >= 1 << 63 else value
    return -2 if value == -1 else value


def u64(n):
    return n.to_bytes(8, "little")


# The feed: the variant (0 base, 1 protocol, 2 actor-protocol field), the field's own words (a pool's
# configured field: its declaration index, 0 for dex_spot, and its option count, 0; the global field
# current_time: its kind, 0), then the protocol: its kind (1 identifier, 0 address), an identifier's
# bytes and 0xFF, an address's length and its 20 bytes.
def test_hash_values_follow_the_written_feed():
    address = bytes.fromhex(CHECKSUMMED[2:])
    expected = {
        CHECKSUMMED + ".dex_spot": python_hash(u64(1) + u64(0) + u64(0) + u64(0) + u64(20) + address),
        "pool.dex_spot": python_hash(u64(1) + u64(0) + u64(0) + u64(1) + b"pool" + b"\xff"),
        "current_time": python_hash(u64(0) + u64(0)),
    }

    def register(registration):
        registration.add_uniswap_v3_protocol(CHECKSUMMED, "WETH", "USDC")
        registration.add_uniswap_v3_protocol("pool", "WETH", "USDC")

    got = with_registry(lambda reg: {t: hash(corvane.MetricName(reg, t)) for t in expected}, register)
    assert got == expected
