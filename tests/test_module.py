import importlib
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import corvane


def test_version():
    assert corvane.version() == "0.7.2"
    with pytest.raises(TypeError):
        corvane.version(1)


def test_module_functions_take_no_arguments_and_show_a_signature():
    for function in (corvane.version, corvane.full_version, corvane.activate_log):
        assert function.__text_signature__ == "()"
        with pytest.raises(TypeError):
            function(1)
    assert corvane.version.__doc__ == "Return the version of the library"
    assert corvane.full_version.__doc__ == "Full version and build info\n\nReturn all build details about the library."
    assert corvane.__doc__ == "This module is the python Binding API.\nIt's expose every public item available for python."


def test_full_version_layout():
    lines = corvane.full_version().split("\n")
    assert len(lines) == 11
    assert lines[0] == "-" * 61
    assert lines[1].startswith("Package semver:     v0.7.2 [")
    assert lines[1].endswith("]")
    labels = ["Package semver:", "Build timestamp:", "Commit timestamp:", "Commit branch:", "Commit SHA:",
              "Commit description:", None, "Target:", "Profile:", "Features:"]
    for line, label in zip(lines[1:], labels):
        if label:
            assert line.startswith(label.ljust(20)), line
        assert len(line) > 20 and line[19] == " "
    assert lines[7].split()[1] == "version:"
    assert lines[2][20:].endswith("Z") and len(lines[2][20:].split(".")[1]) == 10  # nine digits and Z
    assert lines[10] == "Features:           default,evm"
    # The profile is the name of the build tree the module was built in (build/python/corvane*.so).
    assert lines[9] == "Profile:            " + pathlib.Path(corvane.__file__).resolve().parent.parent.name


def test_module_functions_in_registration_order():
    assert corvane.__all__[-3:] == ["version", "full_version", "activate_log"]


def test_the_python_part_is_found_in_the_folder_beside_the_module_file():
    import corvane.state
    from corvane.state import StateCERC20, StateScaledBalanceToken
    folder = pathlib.Path(corvane.__file__).parent / "corvane"
    # The module file wins over the folder of the same name beside it.
    assert importlib.util.find_spec("corvane").origin == corvane.__file__
    assert corvane.__file__.endswith(".so")
    assert corvane.__path__ == [str(folder)]
    assert pathlib.Path(corvane.state.__file__) == folder / "state.py"
    assert corvane.__name__ == "corvane" and "state" not in corvane.__all__
    assert (corvane.TokenMetadata.__module__, StateCERC20.__module__, StateScaledBalanceToken.__module__) == (
        "corvane", "corvane.state", "corvane.state")
    assert corvane.state.__all__ == ["StateCERC20", "StateScaledBalanceToken"]


INSTALLED_CHECK = (
    "import corvane.state, corvane\n"
    "print(corvane.Wallet({'USDC': 1}, {'USDC': corvane.state.StateCERC20('Lent USD Coin', 'USDC', 8, 'USD')}, [], "
    "'a').get_cerc20_tokens())\n"
    "print(corvane.__file__)\n"
    "print(corvane.state.__file__)\n")


def test_a_copy_installed_from_the_build_tree_imports_its_python_part(tmp_path):
    build = pathlib.Path(corvane.__file__).resolve().parent.parent
    if not (build / "cmake_install.cmake").is_file() or not shutil.which("cmake"):
        pytest.skip("the module was not built by CMake in this tree")
    prefix = tmp_path / "site"
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)], check=True, capture_output=True,
                   timeout=300)
    module = pathlib.Path(corvane.__file__).name
    assert sorted(p.relative_to(prefix).as_posix() for p in prefix.rglob("*") if p.is_file()) == [
        module, "corvane/state.py"]
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    environment["PYTHONPATH"] = str(prefix)
    done = subprocess.run([sys.executable, "-c", INSTALLED_CHECK], cwd=tmp_path, env=environment,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["['USDC']", str(prefix / module), str(prefix / "corvane" / "state.py")]


def test_reimport_returns_same_module_without_rerunning_body():
    first = sys.modules.pop("corvane")
    try:
        again = importlib.import_module("corvane")
        assert again is first
    finally:
        sys.modules["corvane"] = first


def test_reimport_emits_init_event_once(run_python):
    result = run_python(
        "import corvane, sys, importlib\n"
        "corvane.activate_log()\n"
        "del sys.modules['corvane']\n"
        "importlib.import_module('corvane')\n",
        CORVANE_LOG="trace", NO_COLOR="1")
    assert result.returncode == 0, result.stderr
    # The first import ran before logging was active: nothing printed it; the re-import ran no body.
    assert "Init corvane module" not in result.stdout


def test_activate_log_twice(run_python):
    result = run_python(
        "import corvane\n"
        "assert corvane.activate_log() is None\n"
        "try:\n"
        "    corvane.activate_log()\n"
        "except Exception as e:\n"
        "    print(type(e).__module__, type(e).__name__, e.args)\n")
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        "corvane SetGlobalDefaultError ('Error setting global default subscriber: "
        "a global default trace dispatcher has already been set',)\n")


@pytest.mark.parametrize(
    "env, expected",
    [
        ({}, None),  # filter unset: only error events pass, the info line is not shown
        ({"CORVANE_LOG": ""}, None),
        ({"CORVANE_LOG": "not a directive=x"}, None),
        ({"CORVANE_LOG": "trace", "NO_COLOR": "1"}, "Log enabled with level: trace"),
        ({"CORVANE_LOG": "corvane=info", "NO_COLOR": "1"}, "Log enabled with level: info"),
        ({"CORVANE_LOG": "debug,simulator=trace", "NO_COLOR": "1"}, "Log enabled with level: trace"),
    ],
)
def test_activate_log_announces_its_level(run_python, env, expected):
    result = run_python("import corvane; corvane.activate_log()", **env)
    assert result.returncode == 0, result.stderr
    if expected is None:
        assert result.stdout == ""
    else:
        lines = result.stdout.splitlines()
        assert len(lines) == 1
        assert " INFO " in lines[0] and "corvane::corvane: " + expected in lines[0]


@pytest.mark.parametrize("no_color, coloured", [(None, True), ("", True), ("1", False), ("yes", False)])
def test_no_color(run_python, no_color, coloured):
    env = {"CORVANE_LOG": "info"}
    if no_color is not None:
        env["NO_COLOR"] = no_color
    result = run_python("import corvane; corvane.activate_log()", **env)
    assert ("\x1b[" in result.stdout) == coloured
    assert "Log enabled with level: info" in result.stdout


def test_invalid_directive_warns_on_stderr(run_python):
    result = run_python("import corvane; corvane.activate_log()", CORVANE_LOG="x=loud,info", NO_COLOR="1")
    assert "ignoring invalid log filter directive 'x=loud'" in result.stderr
    assert "Log enabled with level: info" in result.stdout


def test_refused_activate_log_repeats_no_filter_warning(run_python):
    result = run_python(
        "import corvane\n"
        "corvane.activate_log()\n"
        "try:\n"
        "    corvane.activate_log()\n"
        "except Exception as e:\n"
        "    print(type(e).__name__)\n",
        CORVANE_LOG="x=loud,info", NO_COLOR="1")
    assert result.returncode == 0, result.stderr
    assert result.stderr.count("ignoring invalid log filter directive 'x=loud'") == 1, result.stderr
    assert result.stdout.splitlines()[-1] == "SetGlobalDefaultError"
