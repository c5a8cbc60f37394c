"""The YAML and JSON forms of each configuration fixture hold the same content.

The C++ tests read both forms of every fixture in src/config/testdata and expect the same records;
this checks, with an independent YAML reader, that the two texts really say the same thing.
"""

import json
import pathlib

import pytest
import yaml

TESTDATA = pathlib.Path(__file__).resolve().parent.parent / "src" / "config" / "testdata"
FIXTURES = sorted(p.stem for p in TESTDATA.glob("*.yaml"))


def test_every_fixture_has_both_forms():
    assert FIXTURES == ["common", "protocol", "simulation", "spot"]
    assert sorted(p.stem for p in TESTDATA.glob("*.json")) == FIXTURES


@pytest.mark.parametrize("name", FIXTURES)
def test_yaml_and_json_forms_hold_the_same_content(name):
    from_yaml = yaml.safe_load((TESTDATA / f"{name}.yaml").read_text())
    from_json = json.loads((TESTDATA / f"{name}.json").read_text())
    assert from_yaml == from_json
