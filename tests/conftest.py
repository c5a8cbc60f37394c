import os
import subprocess
import sys

import pytest


@pytest.fixture
def run_python():
    """Runs a snippet in a fresh interpreter (for process-wide state such as the log subscriber)."""

    def run(code, **env):
        environment = {k: v for k, v in os.environ.items() if k not in ("CORVANE_LOG", "NO_COLOR")}
        environment.update(env)
        return subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True, text=True, timeout=60)

    return run
