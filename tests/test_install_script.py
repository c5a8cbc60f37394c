"""scripts/install.sh on a machine without Python >= 3.13, run against stand-in system tools."""
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

STUBS = {
    # Every listed Debian package is installed already, unless NOT_INSTALLED is set.
    "dpkg-query": '[ -n "${NOT_INSTALLED:-}" ] || printf \'install ok installed\'\n',
    # apt-get records its arguments and the frontend it would use.
    "apt-get": 'echo "apt-get $* [DEBIAN_FRONTEND=${DEBIAN_FRONTEND-}]" >> "$CALLS"\n',
    # Like sudo's default env_reset: the command runs without the caller's environment.
    "sudo": 'echo "sudo $*" >> "$CALLS"\nexec /usr/bin/env -i PATH="$PATH" CALLS="$CALLS" "$@"\n',
    "id": 'if [ "$1" = "-u" ]; then echo "$FAKE_UID"; else exec /usr/bin/id "$@"; fi\n',
}


def run_install(tmp_path, uid, not_installed=False, with_venv=False):
    project = tmp_path / "project"
    (project / "scripts").mkdir(parents=True)
    shutil.copy(ROOT / "scripts" / "install.sh", project / "scripts" / "install.sh")
    (project / "scripts" / "debian-packages.txt").write_text("ninja-build\n")
    (project / "requirements-dev.txt").write_text("pytest\n")
    if with_venv:  # the venv and its packages are there: the script ends after the Debian packages
        (project / ".venv" / "bin").mkdir(parents=True)
        (project / ".venv" / "bin" / "python").write_text("#!/bin/sh\nexit 0\n")
        (project / ".venv" / "bin" / "python").chmod(0o755)
        shutil.copy(project / "requirements-dev.txt", project / ".venv" / ".requirements-installed")
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    for name, body in STUBS.items():
        path = stubs / name
        path.write_text("#!/bin/bash\n" + body)
        path.chmod(0o755)
    calls = tmp_path / "calls"
    calls.touch()
    # Only the system's own folders: no Python >= 3.13 and no version manager can be found there.
    env = {"PATH": f"{stubs}:/usr/bin:/bin", "CALLS": str(calls), "FAKE_UID": str(uid), "HOME": str(tmp_path)}
    if not_installed:
        env["NOT_INSTALLED"] = "1"
    result = subprocess.run(["bash", str(project / "scripts" / "install.sh")], env=env, capture_output=True,
                            text=True, timeout=60)
    return result, calls.read_text().splitlines()


def system_has_python_313():
    env = {"PATH": "/usr/bin:/bin"}
    for name in ("python3.13", "python3.14", "python3"):
        path = shutil.which(name, path=env["PATH"])
        if path and subprocess.run([path, "-c", "import sys; sys.exit(sys.version_info < (3, 13))"]).returncode == 0:
            return True
    return False


def through_sudo(uid, steps):
    """The calls of the apt-get steps: each preceded by its sudo line when not root."""
    calls = []
    for step in steps:
        if uid != 0:
            calls.append(f"sudo env DEBIAN_FRONTEND=noninteractive apt-get {step}")
        calls.append(f"apt-get {step} [DEBIAN_FRONTEND=noninteractive]")
    return calls


@pytest.mark.skipif(system_has_python_313(), reason="the system's own Python is recent enough: no fallback")
@pytest.mark.parametrize("uid", [1000, 0])
def test_python_fallback_updates_the_package_lists_and_uses_sudo_when_not_root(tmp_path, uid):
    result, calls = run_install(tmp_path, uid)
    assert result.returncode == 1  # the stand-in apt-get installs nothing
    assert "Python >= 3.13 is required" in result.stdout
    assert calls == through_sudo(uid, ["update -qq",
                                       "install -y -qq --no-install-recommends python3 python3-dev python3-venv"])


@pytest.mark.parametrize("uid", [1000, 0])
def test_debian_packages_install_noninteractively_also_through_sudo(tmp_path, uid):
    # sudo resets the environment: the frontend must be set inside the command it runs.
    result, calls = run_install(tmp_path, uid, not_installed=True, with_venv=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert calls == through_sudo(uid, ["update -qq", "install -y -qq --no-install-recommends ninja-build"])
