import os
import subprocess
import sys

import pytest

# The module reads its data-source file and cache settings from KESTRIX_* at its first market-data
# query, once per process: the tests decide them, not the shell they are started from.
for _name in [name for name in os.environ if name.startswith("KESTRIX_")]:
    del os.environ[_name]


@pytest.fixture
def run_python():
    """Runs a snippet in a fresh interpreter (for process-wide state such as the log subscriber)."""

    def run(code, **env):
        environment = {k: v for k, v in os.environ.items() if k not in ("CORVANE_LOG", "NO_COLOR")}
        environment.update(env)
        return subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True, text=True, timeout=60)

    return run
