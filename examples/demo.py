"""The main job: shows what the corvane module can do so far."""

import os

import corvane

print(f"corvane {corvane.version()}")
print(corvane.full_version())
print()
print("Module contents:", ", ".join(corvane.__all__))

# Logging stays silent until activated; the filter comes from CORVANE_LOG.
os.environ.setdefault("CORVANE_LOG", "info")
corvane.activate_log()
try:
    corvane.activate_log()
except Exception as error:  # every module error has its own exception type
    print(f"{type(error).__module__}.{type(error).__name__}: {error}")
