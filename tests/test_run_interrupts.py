"""Ctrl-C during a run: SIGINT ends a long run within a second with KeyboardInterrupt itself, and
the simulator is left between two blocks, so it can go on."""
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

TESTS = os.path.dirname(os.path.abspath(__file__))

# A native run (a configuration without Python objects) of 10^10 synthetic blocks, observed every
# 10^7 blocks (more than a second apart: only the polls between observations can end it in time),
# and a run whose Python generator runs at every block; each prints "running" once under way.
NATIVE = """
import json
from test_simulator_config import offline_config
config = offline_config(common={"timestamp_start": 1700000000, "timestamp_end": 1700000000 + 12 * 10**10,
                                "numeraire": "USDC", "block_step_metrics": 10**7})
config["spot"]["spot_list"][0]["custom"] = {"timestamps": [1699990000, 1700000000 + 12 * 10**10 + 100],
                                            "path": [2000, 2100]}
sim = corvane.SimulatorConfig.from_json(json.dumps(config)).build()
announce = lambda: print("running", flush=True)
"""
GENERATOR = """
from run_support import Generator, simulator
announced = []

def step(clock, state, metrics):
    if not announced:
        announced.append(print("running", flush=True))
    sum(range(200))

sim = simulator([Generator(step)], stop=10**12)
announce = lambda: None
"""
# The child installs Python's own Ctrl-C handler first: started from a shell's background job or
# under nohup, it would inherit SIGINT ignored, and the interpreter would leave it so.
RUN = """
import signal
signal.signal(signal.SIGINT, signal.default_int_handler)
import corvane
{setup}
announce()
try:
    sim.{method}()
except KeyboardInterrupt as interrupt:
    print("KeyboardInterrupt", type(interrupt) is KeyboardInterrupt, flush=True)
step = next(iter(sim))
print("goes on", step.block > 0, flush=True)
"""


@pytest.mark.parametrize("setup", [NATIVE, GENERATOR], ids=["native", "python-generator"])
@pytest.mark.parametrize("method", ["run", "run_to_dict"])
def test_sigint_ends_a_long_run_within_a_second(setup, method):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([TESTS, os.environ.get("PYTHONPATH", "")]))
    child = subprocess.Popen([sys.executable, "-c", RUN.format(setup=setup, method=method)], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # Lines are read through the pipe's buffer only (communicate() would miss what readline() read
    # ahead); a run that never ends is killed after 60 s.
    watchdog = threading.Timer(60, child.kill)
    watchdog.start()
    try:
        assert child.stdout.readline() == "running\n", child.stderr.read()
        time.sleep(0.3)  # well inside the loop
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        caught = child.stdout.readline()
        took = time.monotonic() - sent
        out, err = child.stdout.read(), child.stderr.read()
        child.wait()
    finally:
        watchdog.cancel()
        child.kill()
        child.wait()
    assert child.returncode == 0, err
    assert (caught, out) == ("KeyboardInterrupt True\n", "goes on True\n"), err
    assert took < 1.0, took
