"""SimulatorConfig: a configuration text read once and built into simulators.

These runs need no market data: a timestamp range in a simulation environment maps onto synthetic
blocks, and the price comes from a custom path.
"""

import copy
import json
import pathlib

import pytest
import yaml

import corvane
from run_support import raised_text as outcome

TESTDATA = pathlib.Path(__file__).resolve().parent.parent / "src" / "config" / "testdata"




def offline_config(**changes):
    """The fixture configuration with a custom price path instead of a stochastic one."""
    config = yaml.safe_load((TESTDATA / "simulation.yaml").read_text())
    config["spot"] = {"spot_list": [{"name": "WETH/USDC",
                                     "custom": {"timestamps": [1699990000, 1700010000], "path": [2000, 2100]}}]}
    config.update(changes)
    return config


def test_reads_and_builds_twice():
    text = json.dumps(offline_config())
    cfg = corvane.SimulatorConfig.from_json(text)
    assert type(cfg).__name__ == "SimulatorConfig"
    first, second = cfg.build(), cfg.build()
    assert isinstance(first, corvane.Simulator) and first is not second
    first.run()
    assert outcome(second.run) == ""
    assert isinstance(corvane.SimulatorConfig.from_yaml(yaml.safe_dump(offline_config())).build(), corvane.Simulator)


@pytest.mark.parametrize("reader, error", [("from_json", "JsonError"), ("from_yaml", "YamlError")])
def test_reading_errors(reader, error):
    bad = dict(offline_config(), version="1.0.1")
    text = json.dumps(bad)
    prefix = "Error json: " if reader == "from_json" else "Error yaml: "
    got = outcome(lambda: getattr(corvane.SimulatorConfig, reader)(text))
    assert got.startswith(f"{error}: {prefix}unknown variant `1.0.1`, expected `1.0.0`")


def test_build_errors_name_their_stage():
    vol = offline_config(spot={"spot_list": [{"name": "WETH/USDC", "gbm": {"s0": 1, "vol": -1}}]})
    cfg = corvane.SimulatorConfig.from_json(json.dumps(vol))
    for _ in range(2):  # the configuration is unchanged by a failed build
        assert outcome(cfg.build) == ("SimulatorBuilderError: Error when creating builder: "
                                      "[0].spot.spot_list[0].gbm.vol: lower than 0\n")
    foo = offline_config(simulation_environment={"protocols_to_simulate": {"foo": {}}})
    assert outcome(corvane.SimulatorConfig.from_json(json.dumps(foo)).build) == (
        "SimulatorBuildError: Error when building simulator: Expected protocol kind foo which does not exist")
    events = offline_config(actors=[{"name": "a", "strategy": {"timed_events": [{"block_number": 1, "name": "e",
        "actions": [{"action_name": "x", "protocol_id": "c1", "name": "swap"}]}]}}])
    assert outcome(corvane.SimulatorConfig.from_json(json.dumps(events)).build) == (
        "SimulatorBuildError: Error when building simulator: Generic request payload could not be parsed: "
        "missing field `args`")


def test_protocol_factories():
    cfg = corvane.SimulatorConfig.from_json(json.dumps(offline_config()))
    cfg.add_protocol_factory(corvane.implementations.UniswapV3NativeFactory())
    cfg.add_protocol_factory(corvane.implementations.UniswapV3NativeFactory())
    assert isinstance(cfg.build(), corvane.Simulator)
    for bad in (42, None):
        assert outcome(lambda: cfg.add_protocol_factory(bad)) == (
            "FactoryError: Error factory: Unknown protocol factory type. "
            "Expected UniswapV3NativeFactory or UniswapV3EvmFactory")
    assert outcome(corvane.SimulatorConfig).startswith("TypeError")


@pytest.mark.parametrize("escape, char", [("\\N", "\u0085"), ("\\_", "\u00a0")])
def test_yaml_escapes_read_as_the_json_of_the_same_content(escape, char):
    config = offline_config()
    config["actors"][0]["wallet"] = {"USDC": 1000, f"WE{char}TH": "0.5"}
    as_json = json.dumps(config)  # "WE\u0085TH": JSON's escape of the character
    as_yaml = as_json.replace(json.dumps(f"WE{char}TH"), f'"WE{escape}TH"')  # JSON text is YAML: YAML's escape
    assert as_yaml != as_json
    # The same configuration either way: the build names the unknown token with its character.
    expected = f"SimulatorBuildError: Error when building simulator: Unknown token symbol WE{char}TH"
    assert outcome(corvane.SimulatorConfig.from_json(as_json).build) == expected
    assert outcome(corvane.SimulatorConfig.from_yaml(as_yaml).build) == expected
