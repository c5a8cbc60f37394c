"""Protocol configurations on the validated road of `SimulatorConfig.build()`: the schema check
(judged against the independent `jsonschema` package, draft 7) and the field checks."""

import copy
import json
import pathlib
import re

import jsonschema
import pytest
import yaml

import corvane
from run_support import raised_text as outcome

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The C++ suite ProtocolSchema checks that the generator writes exactly this text.
PROTOCOL_DOCUMENT = json.loads((ROOT / "src/protocols/uniswap_v3/factory/testdata/protocol_config_schema.json").read_text())
INVALID_CONFIG = "Protocol provided an invalid config for uniswap_v3"
TITLES = {
    "contains": "Contains condition is not met", "required": "This property is required",
    "not": "Not condition is not met", "enum": "Enum conditions are not met",
    "properties": "Property conditions are not met", "maximum": "Maximum condition is not met",
    "minimum": "Minimum condition is not met", "multiple_of": "Wrong number of the value",
    "wrong_type": "Type of the value is wrong", "format": "Format is wrong", "const": "Const condition is not met",
    "pattern": "Pattern condition is not met", "items": "Items condition is not met",
    "any_of": "AnyOf conditions are not met", "one_of": "OneOf conditions are not met",
}


def offline_config(protocol):
    """The fixture configuration (custom pool, custom price path) with `protocol` as its uniswap_v3 entry."""
    config = yaml.safe_load((ROOT / "src/config/testdata/simulation.yaml").read_text())
    config["spot"] = {"spot_list": [{"name": "WETH/USDC",
                                     "custom": {"timestamps": [1699990000, 1700010000], "path": [2000, 2100]}}]}
    config["simulation_environment"]["protocols_to_simulate"]["uniswap_v3"] = protocol
    return config


FIXTURE_PROTOCOL = yaml.safe_load((ROOT / "src/config/testdata/simulation.yaml").read_text())[
    "simulation_environment"]["protocols_to_simulate"]["uniswap_v3"]
POOL = FIXTURE_PROTOCOL["initial_state"]["custom_state"]["pools"][0]




def build_outcome(protocol):
    return outcome(corvane.SimulatorConfig.from_json(json.dumps(offline_config(protocol))).build)


def with_pool(**changes):
    pool = dict(copy.deepcopy(POOL), **changes)
    return {"initial_state": {"custom_state": {"pools": [pool]}}}


def generation(**sets):
    return {"initial_state": {}, "random_generation_params": {"pools": [dict({"pool_name": "p1"}, **sets)]}}


POISSON = {"poisson": {"nb_of_users_to_simulate": 1}}


def test_fixture_builds():
    assert build_outcome(FIXTURE_PROTOCOL) == ""


def test_field_check_failure_through_build():
    cfg = corvane.SimulatorConfig.from_json(json.dumps(offline_config(with_pool(fee_tier=-0.0005))))
    for _ in range(2):  # again on every later build, nothing built
        assert outcome(cfg.build) == ("SimulatorBuildError: Error when building simulator: "
                                      "[0].initial_state.custom_state.pools[0].data.fee_tier: lower than 0\n")


def test_schema_failure_through_build():
    protocol = dict(copy.deepcopy(FIXTURE_PROTOCOL), extra=1)
    cfg = corvane.SimulatorConfig.from_json(json.dumps(offline_config(protocol)))
    for _ in range(2):
        text = outcome(cfg.build)
        assert text.startswith(f"SimulatorBuildError: Error when building simulator: {INVALID_CONFIG}: > error properties "
                               "Property conditions are not met  \n  detail: Properties {\n")
        assert "constraints: 'extra'." in text
        assert text.endswith("> error any_of AnyOf conditions are not met  \n  detail: AnyOf {\n    path: \"\",\n"
                             "    detail: None,\n    message: \"Failed to validate against any schemas allowed by "
                             "anyOf constraint.\",\n}\n")


@pytest.mark.parametrize("protocol,cause", [
    # The schema takes any unsigned integer here; the reader takes 8 bits.
    (with_pool(decimals0=300), "Invalid JSON after validation: data did not match any variant of untagged enum "
                               "SimulationOrBacktest"),
    # A decimal text of 10^6 digits passes the pattern (RE2, linear time); the parse refuses it.
    (with_pool(fee_tier="1" * 1_000_000), "Invalid JSON after validation: data did not match any variant of "
                                          "untagged enum SimulationOrBacktest"),
])
def test_schema_valid_but_unreadable(protocol, cause):
    assert jsonschema.Draft7Validator(PROTOCOL_DOCUMENT).is_valid(protocol)
    assert build_outcome(protocol) == f"SimulatorBuildError: Error when building simulator: {cause}"


def our_failures(outcome):
    """(code, pointer) of every "> error" line of the report in a build error."""
    found = []
    for line in outcome.split("\n"):
        match = re.match(r"(?:.*: )?> error (\S+) ", line)
        if not match:
            continue
        code = match.group(1)
        rest = line[match.end():]
        assert rest.startswith(TITLES[code] + " "), line
        found.append((code, rest[len(TITLES[code]) + 1:].split(" ")[0]))
    return found


def pointer(path):
    return "".join("/" + str(p).replace("~", "~0").replace("/", "~1") for p in path)


def leaf_pointers(errors):
    out = set()
    for error in errors:
        if error.context:
            out |= leaf_pointers(error.context)
        else:
            out.add(pointer(error.absolute_path))
    return out


# Each keyword of the generated document fails at least once.
TABLE = [
    ("fixture", FIXTURE_PROTOCOL, True),
    ("empty back-test", {}, True),
    ("additionalProperties false", dict(copy.deepcopy(FIXTURE_PROTOCOL), extra=1), False),
    ("required", {"initial_state": {"custom_state": {"pools": [{k: v for k, v in POOL.items() if k != "fee_tier"}]}}}, False),
    ("oneOf and type of Decimal", with_pool(fee_tier=True), False),
    ("pattern of Decimal", with_pool(fee_tier="1.2.3"), False),
    ("Decimal text", with_pool(fee_tier="0.003"), True),
    ("enum", with_pool(initial_balance={"amount": 1, "unit": "token2"}), False),
    ("minimum", with_pool(decimals0=-1), False),
    ("integer type", with_pool(decimals0=1.5), False),
    ("a whole float is an integer", with_pool(decimals0=6.0), True),
    ("null type and anyOf", {"initial_state": {"custom_state": 5}}, False),
    ("array type", {"initial_state": {"custom_state": {"pools": {}}}}, False),
    ("ArcStr type below anyOf", with_pool(pool_name=5), False),
    ("open custom pool", with_pool(note="x"), True),
    ("back-test required", {"pools": [{"pool_name": "p"}]}, False),
    ("back-test pool open", {"pools": [{"pool_name": "p", "address": "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640",
                                        "x": 1}]}, True),
    ("additionalProperties schema", generation(set_a=5), False),
    ("required frequency", generation(set_a={}), False),
    ("oneOf with two keys", generation(set_a={"frequency": {"poisson": {"nb_of_users_to_simulate": 1},
                                                            "linear": {"nb_of_users_to_simulate": 1}}}), False),
    ("closed distribution", generation(set_a={"frequency": {"poisson": {"nb_of_users_to_simulate": 1, "x": 1}}}), False),
    ("UInt64 anyOf", generation(set_a={"tick_spacing": -1, "frequency": POISSON}), False),
    ("UInt64 text", generation(set_a={"tick_spacing": "10", "frequency": POISSON}), True),
    ("values map", generation(set_a={"frequency": POISSON, "values": {"t": {"discrete": {"weights": "x"}}}}), False),
    ("weights items", generation(set_a={"frequency": POISSON, "values": {"t": {"discrete": {"weights": [None]}}}}), False),
    ("uniform without max", generation(set_a={"frequency": POISSON, "values": {"a": {"uniform": {"min": 1}}}}), False),
]


@pytest.mark.parametrize("protocol,valid", [(v, ok) for _, v, ok in TABLE], ids=[n for n, _, _ in TABLE])
def test_agrees_with_jsonschema(protocol, valid):
    validator = jsonschema.Draft7Validator(PROTOCOL_DOCUMENT)
    assert validator.is_valid(protocol) is valid
    outcome = build_outcome(protocol)
    assert (INVALID_CONFIG in outcome) is (not valid), outcome
    if valid:
        return
    ours = our_failures(outcome)
    assert ours[-1] == ("any_of", "")  # the root's two forms
    theirs = leaf_pointers(validator.iter_errors(protocol))
    assert {p for code, p in ours if code not in ("any_of", "one_of")} == theirs, outcome
