"""scripts/install.sh on a machine without Python >= 3.13, run against stand-in system tools."""
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

STUBS = {
    # Every listed Debian package is installed already.
    "dpkg-query": "printf 'install ok installed'\n",
    "apt-get": 'echo "apt-get $*" >> "$CALLS"\n',
    "sudo": 'echo "sudo $1" >> "$CALLS"\n"$@"\n',
    "id": 'if [ "$1" = "-u" ]; then echo "$FAKE_UID"; else exec /usr/bin/id "$@"; fi\n',
}


def run_install(tmp_path, uid):
    project = tmp_path / "project"
    (project / "scripts").mkdir(parents=True)
    shutil.copy(ROOT / "scripts" / "install.sh", project / "scripts" / "install.sh")
    (project / "scripts" / "debian-packages.txt").write_text("ninja-build\n")
    (project / "requirements-dev.txt").write_text("pytest\n")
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


@pytest.mark.skipif(system_has_python_313(), reason="the system's own Python is recent enough: no fallback")
@pytest.mark.parametrize("uid, prefix", [(1000, ["sudo apt-get", "sudo apt-get"]), (0, [])])
def test_python_fallback_updates_the_package_lists_and_uses_sudo_when_not_root(tmp_path, uid, prefix):
    result, calls = run_install(tmp_path, uid)
    assert result.returncode == 1  # the stand-in apt-get installs nothing
    assert "Python >= 3.13 is required" in result.stdout
    expected = ["apt-get update -qq",
                "apt-get install -y -qq --no-install-recommends python3 python3-dev python3-venv"]
    if prefix:
        expected = [step for pair in zip(prefix, expected) for step in pair]
    assert calls == expected
