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
from kestrix_support import OFFLINE, run_json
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


# --- a value of every JSON type where the schema names a format or a pattern -------------------------

# The bare number 1e400 (no Python value writes it) is spliced into the text in place of this string.
RAW_1E400 = "@1e400@"
WRONG_TYPED = {"map": {"unit": "token1"}, "list": [1], "float": 1.5, "bool": True, "null": None,
               "1e400": RAW_1E400, "2**200": 2**200, "string": "x"}
BUILD = "SimulatorBuildError: Error when building simulator: "
OUT_OF_RANGE = "JsonError: Error json: number out of range at line 1 column "
WEIGHTS_SUM = (BUILD + "[0].random_generation_params.pools[0].data[0]: set_a.values: t[0].weights: "
               "sum of array must equal to 1, is equal to ")
POOL0 = "/initial_state/custom_state/pools/0"
SET_A = "/random_generation_params/pools/0/set_a"


def in_set(frequency=POISSON, **members):
    return {"initial_state": {}, "random_generation_params": {
        "pools": [{"pool_name": "p1", "set_a": dict({"frequency": frequency}, **members)}]}}


def report_head(code, pointer):
    return f"{BUILD}{INVALID_CONFIG}: > error {code} {TITLES[code]} {pointer} \n  detail: "


# member: (the protocol entry holding the value, the first failure reported for a value the schema
# refuses, the outcome of each value it admits)
FORMATTED_MEMBERS = {
    "decimals0": (lambda v: with_pool(decimals0=v), ("wrong_type", f"{POOL0}/decimals0"), {"null": ""}),
    "decimals1": (lambda v: with_pool(decimals1=v), ("wrong_type", f"{POOL0}/decimals1"), {"null": ""}),
    "fee_tier": (lambda v: with_pool(fee_tier=v), ("wrong_type", f"{POOL0}/fee_tier"),
                 {"float": BUILD + "fee tier must be a number at least 0 and below 1",
                  "2**200": BUILD + "fee tier must be a number at least 0 and below 1"}),
    "initial_balance.amount": (lambda v: with_pool(initial_balance={"amount": v, "unit": "token1"}),
                               ("wrong_type", f"{POOL0}/initial_balance/amount"),
                               {"float": "", "2**200": BUILD + "initial liquidity is not a finite non-negative number"}),
    "tick_spacing": (lambda v: in_set(tick_spacing=v), ("wrong_type", f"{SET_A}/tick_spacing"),
                     {"null": "", "string": BUILD + "Invalid JSON after validation: data did not match any variant "
                                                    "of untagged enum SimulationOrBacktest"}),
    "poisson.nb_of_users_to_simulate": (lambda v: in_set({"poisson": {"nb_of_users_to_simulate": v}}),
                                        ("wrong_type", f"{SET_A}/frequency/poisson/nb_of_users_to_simulate"),
                                        {"float": "", "2**200": ""}),
    "linear.nb_of_users_to_simulate": (lambda v: in_set({"linear": {"nb_of_users_to_simulate": v}}),
                                       ("properties", f"{SET_A}/frequency"), {"float": "", "2**200": ""}),
    "uniform.min": (lambda v: in_set(values={"amount": {"uniform": {"min": v, "max": 2}}}),
                    ("wrong_type", f"{SET_A}/values/amount/uniform/min"), {"float": "", "2**200": ""}),
    "uniform.max": (lambda v: in_set(values={"amount": {"uniform": {"min": 1, "max": v}}}),
                    ("wrong_type", f"{SET_A}/values/amount/uniform/max"), {"float": "", "2**200": ""}),
    "normal.mean": (lambda v: in_set(values={"amount": {"normal": {"mean": v, "std": 1}}}),
                    ("properties", f"{SET_A}/values/amount"), {"float": "", "2**200": ""}),
    "normal.std": (lambda v: in_set(values={"amount": {"normal": {"mean": 1, "std": v}}}),
                   ("properties", f"{SET_A}/values/amount"), {"float": "", "2**200": ""}),
    "discrete.weights": (lambda v: in_set(values={"t": {"discrete": {"weights": [v]}}}),
                         ("properties", f"{SET_A}/values/t"), {"float": WEIGHTS_SUM + "1.5", "2**200": WEIGHTS_SUM}),
    "two_dim_discrete.weights": (lambda v: in_set(values={"t": {"two_dim_discrete": {"weights": [v]}}}),
                                 ("properties", f"{SET_A}/values/t"),
                                 {"float": WEIGHTS_SUM + "1.5", "2**200": WEIGHTS_SUM}),
}
FORMATTED_CASES = [(member, kind) for member in FORMATTED_MEMBERS for kind in WRONG_TYPED]


def formatted_protocol(member, kind):
    return FORMATTED_MEMBERS[member][0](WRONG_TYPED[kind])


@pytest.fixture(scope="module")
def formatted_outcomes(tmp_path_factory):
    """What `from_json(text).build()` raises for every case, in one interpreter reading the offline
    data-source file (a pool without decimals takes them from the module's token table)."""
    texts = tmp_path_factory.mktemp("formatted") / "texts.json"
    texts.write_text(json.dumps([json.dumps(offline_config(formatted_protocol(*case))).replace(
        json.dumps(RAW_1E400), "1e400") for case in FORMATTED_CASES]))
    code = f"""
import json, corvane
def outcome(text):
    try:
        corvane.SimulatorConfig.from_json(text).build()
    except BaseException as raised:  # the panic exception is no Exception
        return f"{{type(raised).__name__}}: {{raised}}"
    return ""
print(json.dumps([outcome(text) for text in json.load(open({str(texts)!r}))]))
"""
    return dict(zip(FORMATTED_CASES, run_json(code, KESTRIX_CONFIG=OFFLINE)))


@pytest.mark.parametrize("member,kind", FORMATTED_CASES, ids=[f"{m}-{k}" for m, k in FORMATTED_CASES])
def test_value_of_any_type_at_a_formatted_member(formatted_outcomes, member, kind):
    _, refused, admitted = FORMATTED_MEMBERS[member]
    got = formatted_outcomes[(member, kind)]
    if kind == "1e400":  # the reader refuses the number before anything is built
        assert got.startswith(OUT_OF_RANGE), got
        return
    want = admitted.get(kind, report_head(*refused))
    assert got == want if want == "" else got.startswith(want), got
    if kind != "2**200":  # the check holds a number above 2^64 as a float, draft 7 as an integer
        refused_by_schema = not jsonschema.Draft7Validator(PROTOCOL_DOCUMENT).is_valid(formatted_protocol(member, kind))
        assert got.startswith(BUILD + INVALID_CONFIG) is refused_by_schema, got
