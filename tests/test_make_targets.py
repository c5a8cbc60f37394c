"""What `make demo` and `make test` build, run against a stand-in cmake that records its calls."""
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


@pytest.mark.parametrize("goal, build_step", [
    # The demo runs one script on the module: only the module and the libraries it links.
    ("demo", "--build {build} -j 2 --target corvane"),
    # `make test` (ctest and pytest depend on it) builds every test program and benchmark.
    ("build", "--build {build} -j 2"),
])
def test_make_builds_what_its_goal_needs(tmp_path, goal, build_step):
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    calls = tmp_path / "calls"
    (stubs / "cmake").write_text('#!/bin/sh\necho "$*" >> "$CALLS"\n')
    (stubs / "cmake").chmod(0o755)
    build = tmp_path / "build"
    env = dict(os.environ, PATH=f"{stubs}:{os.environ['PATH']}", CALLS=str(calls))
    # -o deps: the install script is not this test's subject; PYTHON=true stands in for the demo.
    result = subprocess.run(["make", "-s", "-C", str(ROOT), "-o", "deps", goal, f"BUILD_DIR={build}", "JOBS=2",
                             "PYTHON=true"], env=env, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr
    steps = calls.read_text().splitlines()
    assert steps[0].startswith(f"-S . -B {build} -G Ninja")
    assert steps[1:] == [build_step.format(build=build)]
