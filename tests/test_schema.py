"""The JSON schemas of the native pool configuration: `one_schema()` and the protocol document,
judged by the independent `jsonschema` package (draft 7)."""

import copy
import json
import pathlib
import subprocess
import sys

import jsonschema
import pytest

import corvane

TESTDATA = pathlib.Path(__file__).resolve().parent.parent / "src/protocols/uniswap_v3/factory/testdata"
# The C++ suite ProtocolSchema checks that the generator writes exactly this text.
PROTOCOL_DOCUMENT = json.loads((TESTDATA / "protocol_config_schema.json").read_text())

ADDRESS = "0x8ad599c3a0ff1de082011efddc58f1908eb6e6d8"


def one_schema():
    return corvane.implementations.UniswapV3NativeFactory().one_schema()


def test_one_schema_text():
    text = one_schema()
    assert isinstance(text, str)
    assert text == one_schema()
    assert text + "\n" == (TESTDATA / "initial_state_schema.json").read_text()
    assert text.startswith('{\n  "$schema": "http://json-schema.org/draft-07/schema#",\n  "title": "InitialState",\n')
    doc = json.loads(text)
    assert list(doc) == ["$schema", "title", "oneOf", "definitions"]
    assert doc["oneOf"] == [
        {
            "type": "object",
            "required": [name],
            "properties": {name: {"$ref": f"#/definitions/{target}"}},
            "additionalProperties": False,
        }
        for name, target in (("Custom", "UniswapV3CustomState"), ("Historical", "UniswapV3HistoricalState"))
    ]
    custom = doc["definitions"]["UniswapV3CustomState"]
    assert custom["required"] == ["fee_tier", "initial_balance", "symbol_token0", "symbol_token1"]
    assert {"decimals0", "decimals1"} <= set(custom["properties"])


def test_one_schema_is_the_same_in_another_process():
    code = "import corvane, sys; sys.stdout.write(corvane.implementations.UniswapV3NativeFactory().one_schema())"
    outputs = [
        subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, check=True).stdout
        for _ in range(2)
    ]
    assert outputs[0] == outputs[1] == one_schema()


@pytest.mark.parametrize("name", ["initial_state", "protocol_config"])
def test_documents_are_valid_draft7_schemas(name):
    doc = json.loads(one_schema()) if name == "initial_state" else PROTOCOL_DOCUMENT
    jsonschema.Draft7Validator.check_schema(doc)


CUSTOM_POOL = {
    "pool_name": "pool_a",
    "symbol_token0": "WETH",
    "symbol_token1": "USDC",
    "fee_tier": "0.003",
    "initial_balance": {"amount": 10, "unit": "token0"},
}


def simulation(**initial_state):
    return {"initial_state": initial_state}


def generation(*pools):
    return {"initial_state": {}, "random_generation_params": {"pools": list(pools)}}


def generation_set(values):
    return {"pool_name": "pool_a", "set_a": {"frequency": {"poisson": {"nb_of_users_to_simulate": 3}}, "values": values}}


def with_member(record, key, value):
    out = copy.deepcopy(record)
    out[key] = value
    return out


PROTOCOL_TABLE = [
    ("empty object: the back-test branch", {}, True),
    ("empty initial state", {"initial_state": {}}, True),
    ("simulation form with an unknown member", {"initial_state": {}, "extra": 1}, False),
    ("custom pool", simulation(custom_state={"pools": [CUSTOM_POOL]}), True),
    ("custom pool with an unknown member", simulation(custom_state={"pools": [with_member(CUSTOM_POOL, "x", 1)]}), True),
    ("custom pool with decimals", simulation(custom_state={"pools": [with_member(CUSTOM_POOL, "decimals0", 6)]}), True),
    ("custom pool with negative decimals", simulation(custom_state={"pools": [with_member(CUSTOM_POOL, "decimals0", -1)]}), False),
    ("custom pool with a unit outside the enum",
     simulation(custom_state={"pools": [with_member(CUSTOM_POOL, "initial_balance", {"amount": 1, "unit": "t"})]}), False),
    ("back-test pool", {"pools": [{"pool_name": "p", "address": ADDRESS}]}, True),
    ("back-test pool without address", {"pools": [{"pool_name": "p"}]}, False),
    ("back-test pool without pool_name", {"pools": [{"address": ADDRESS}]}, False),
    ("back-test pool with extra keys", {"pools": [{"pool_name": "p", "address": ADDRESS, "more": [1]}]}, True),
    ("Pools without pools", simulation(historical_state={}), True),
    ("historical state with null pools", simulation(historical_state=None), True),
    ("distribution with both uniform and normal",
     generation(generation_set({"amount": {"uniform": {"min": 1, "max": 2}, "normal": {"mean": 1, "std": 2}}})), False),
    ("uniform distribution", generation(generation_set({"amount": {"uniform": {"min": 1, "max": 2}}})), True),
    ("uniform distribution without max", generation(generation_set({"amount": {"uniform": {"min": 1}}})), False),
    ("weights as numbers", generation(generation_set({"t": {"discrete": {"weights": [0.2, 0.8]}}})), True),
    ("weights as numeric texts", generation(generation_set({"t": {"discrete": {"weights": ["0.2", "0.8"]}}})), True),
    ("negative weights", generation(generation_set({"t": {"two_dim_discrete": {"weights": [-1, 2]}}})), True),
    ("weights as non-numeric texts", generation(generation_set({"t": {"discrete": {"weights": ["a"]}}})), False),
    ("generation pool whose other key holds a number", generation({"pool_name": "p", "set_a": 5}), False),
    ("generation pool whose other key lacks frequency", generation({"pool_name": "p", "set_a": {}}), False),
    ("generation pool with tick spacing as text", generation(with_member(generation_set({}), "set_b",
     {"tick_spacing": "10", "frequency": {"linear": {"nb_of_users_to_simulate": "2"}}})), True),
]


@pytest.mark.parametrize("value,valid", [(v, ok) for _, v, ok in PROTOCOL_TABLE], ids=[n for n, _, _ in PROTOCOL_TABLE])
def test_protocol_configurations_against_the_document(value, valid):
    validator = jsonschema.Draft7Validator(PROTOCOL_DOCUMENT)
    assert validator.is_valid(value) is valid, [e.message for e in validator.iter_errors(value)]
