"""Configured actors with timed and continuous events: their event-driven generator is built, fires
its actions when their conditions hold, and is stored and read back with the simulator.

The runs use the offline fixture of test_simulator_config (synthetic blocks of 12 s from
1700000000 to 1700003600, a custom price path, the pool c1 with a fee of 0.05 %).
"""

import json
from decimal import Decimal

import pytest

import corvane
from test_simulator_config import offline_config, outcome

SWAP = {"action_name": "swap", "protocol_id": "c1", "name": "swap", "args": {"amount0_in": "0.001"}}
VOLUME = 'c1.total_volume:{token="WETH"}'


def config_with(*continuous, timed=()):
    actor = {"name": "alice", "wallet": {"USDC": 1000, "WETH": "0.5"},
             "strategy": {"timed_events": list(timed), "continuous_events": list(continuous)}}
    return json.dumps(offline_config(actors=[actor]))


def events_config():
    return config_with(
        {"block_number": 0, "name": "every", "frequency": 20, "actions": [dict(SWAP, condition="1 > 0")]},
        {"block_number": 0, "name": "never", "frequency": 7, "actions": [dict(SWAP, condition="1 > 2")]},
        timed=[{"timestamp": 1700000600, "name": "once", "actions": [SWAP]}])


def observed(steps):
    return [(s.block, {str(k): str(v) for k, v in s.observables.items()}) for s in steps]


def test_events_build_run_and_fire_when_their_condition_holds():
    sim = corvane.SimulatorConfig.from_json(events_config()).build()
    steps = list(sim)
    # Blocks 21810835 to 21811135: "every" fires at 21810840 + 20k (15 times), "once" at the
    # block of 1700000600 (one swap), "never" not at all. Each swap puts 0.001 WETH less the fee in.
    assert steps[-1].block == 21811135
    assert steps[-1].observables[VOLUME] == Decimal("0.001") * (1 - Decimal("0.0005")) * 16


def test_stored_form_keeps_the_condition_and_continues_mid_run():
    cfg = corvane.SimulatorConfig.from_json(events_config())
    whole = observed(cfg.build())
    sim = cfg.build()
    head = [step for _, step in zip(range(30), sim)]
    text = sim.to_json()
    assert '"EventBasedTxGenerator"' in text
    assert '"condition":"1 > 0"' in text and '"condition":"1 > 2"' in text
    back = corvane.Simulator.from_json(text)
    assert observed(head) + observed(back) == whole


@pytest.mark.parametrize("condition, swaps", [("alice.all.net_position > 0", 15), ("alice.all.net_position < 0", 0)])
def test_a_condition_reads_the_fields_observed_for_it(condition, swaps):
    cfg = config_with({"block_number": 0, "name": "e", "frequency": 20, "actions": [dict(SWAP, condition=condition)]})
    steps = list(corvane.SimulatorConfig.from_json(cfg).build())
    assert steps[-1].observables[VOLUME] == Decimal("0.001") * (1 - Decimal("0.0005")) * swaps


def test_an_evaluation_error_stops_the_run_as_a_generator_error():
    cfg = config_with({"block_number": 0, "name": "e", "frequency": 20,
                       "actions": [dict(SWAP, condition="alice.all.pnl > 0")]})
    assert outcome(corvane.SimulatorConfig.from_json(cfg).build().run) == (
        "SimulatorError: Error running simulator: Generic error: Generic errors: "
        '[Generic("Metric name alice.all.pnl does not exist in simulation")]')


@pytest.mark.parametrize("condition, message", [
    ("1 +", 'SimulatorBuildError: Error when building simulator: error at 1:4: expected one of "(", '
            "composed identifier, expression, float, identifier"),
    ("(" * 300 + "1" + ")" * 300 + " > 0",
     "SimulatorBuildError: Error when building simulator: condition nested deeper than 256 levels"),
])
def test_a_condition_that_does_not_parse_fails_the_build(condition, message):
    cfg = config_with({"block_number": 0, "name": "e", "frequency": 20, "actions": [dict(SWAP, condition=condition)]})
    assert outcome(corvane.SimulatorConfig.from_json(cfg).build) == message


def test_zero_frequency_is_refused_before_the_build():
    cfg = config_with({"block_number": 0, "name": "e", "frequency": 0, "actions": [SWAP]})
    assert outcome(corvane.SimulatorConfig.from_json(cfg).build) == (
        "SimulatorBuilderError: Error when creating builder: "
        "[0].actors[0].strategy.continuous_events[0].event.frequency: lower than 1\n")
