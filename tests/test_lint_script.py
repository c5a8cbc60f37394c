"""scripts/lint.sh in a repository of its own, with stand-ins for the clang tools that record what
they are given. The per-file compilation is real (the system's c++)."""
import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

STUBS = {
    "clang-format-19": "exit 0\n",
    "clang-tidy-19": "exit 0\n",
    # No formatting difference: reads the diff, prints nothing.
    "clang-format-diff-19": "cat >/dev/null\n",
    # As the real one: its names are regular expressions, joined and searched for in the sources' paths.
    "run-clang-tidy-19": """exec "$PYTHON" - "$@" <<'EOF'
import os, pathlib, re, sys
args, names = sys.argv[1:], []
while args:
    arg = args.pop(0)
    if arg in ("-j", "-p", "-clang-tidy-binary"):
        args.pop(0)
    elif not arg.startswith("-"):
        names.append(arg)
pattern, repo = re.compile("|".join(names)), pathlib.Path(os.environ["REPO"])
with open(os.environ["TIDIED"], "a") as tidied:
    tidied.writelines(f"{p.relative_to(repo)}\\n" for p in repo.rglob("*.cc") if pattern.search(str(p)))
EOF
""",
}


def git(repo, *args):
    subprocess.run(["git", *args], cwd=repo, check=True, capture_output=True, text=True)


def commit(repo, files, message):
    for name, text in files.items():
        path = repo / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", message)


@pytest.fixture
def repo(tmp_path):
    repo = tmp_path / "repo"
    (repo / "scripts").mkdir(parents=True)
    for script in ("lint.sh", "compile_alone.py"):
        shutil.copy(ROOT / "scripts" / script, repo / "scripts" / script)
    git(repo, "init", "-q", "-b", "main")
    git(repo, "config", "user.email", "dev@example.invalid")
    git(repo, "config", "user.name", "dev")
    (repo / ".gitignore").write_text("/build-lint/\n")
    commit(repo, {"src/a.cc": "int a() { return 1; }\n"}, "first")
    return repo


def set_sources(repo, sources):
    """The lint tree's compile commands: each source compiled as the build would."""
    build = repo / "build-lint"
    build.mkdir(exist_ok=True)
    commands = [{"directory": str(build), "file": str(repo / s),
                 "command": f"c++ -std=c++20 -I{repo}/src -o {s}.o -c {repo / s}"} for s in sources]
    (build / "compile_commands.json").write_text(json.dumps(commands))


def lint(repo, tmp_path, **env_vars):
    stubs = tmp_path / "stubs"
    stubs.mkdir(exist_ok=True)
    for name, body in STUBS.items():
        (stubs / name).write_text("#!/bin/bash\n" + body)
        (stubs / name).chmod(0o755)
    tidied = tmp_path / "tidied"
    tidied.write_text("")
    env = dict(os.environ, PATH=f"{stubs}:{os.environ['PATH']}", PYTHON=sys.executable, JOBS="2",
               REPO=str(repo), TIDIED=str(tidied), **env_vars)
    result = subprocess.run(["bash", "scripts/lint.sh", "build-lint"], cwd=repo, env=env, capture_output=True,
                            text=True, timeout=120)
    return result, sorted(tidied.read_text().split())


def test_a_source_that_compiles_only_beside_others_fails_the_lint(repo, tmp_path):
    # b.cc uses std::string without including it: fine in a batch after a file that includes it.
    commit(repo, {"src/c.h": "#include <string>\ninline std::string c() { return \"c\"; }\n",
                  "src/b.cc": "std::string b() { return \"b\"; }\n"}, "b")
    set_sources(repo, ["src/a.cc", "src/b.cc"])
    result, _ = lint(repo, tmp_path)
    assert result.returncode == 1
    assert "src/b.cc does not compile on its own:" in result.stdout
    assert "compile alone: 1 of 2 sources compile on their own" in result.stdout

    commit(repo, {"src/b.cc": "#include <string>\nstd::string b() { return \"b\"; }\n"}, "b includes what it uses")
    result, _ = lint(repo, tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "compile alone: 2 of 2 sources compile on their own" in result.stdout


def rev(repo, name):
    return subprocess.run(["git", "rev-parse", name], cwd=repo, check=True, capture_output=True,
                          text=True).stdout.strip()


@pytest.mark.parametrize("scenario, expected", [
    # On main (no upstream) the merge base with main is HEAD: the last commit is checked.
    ("main", ["src/c.cc"]),
    ("LINT_BASE=first", ["src/b.cc", "src/c.cc"]),
    ("upstream behind", ["src/b.cc", "src/c.cc"]),
    # Level with its upstream: again the last commit, not nothing.
    ("upstream level", ["src/c.cc"]),
    ("branch off main", ["src/d.cc"]),
    ("branch off main, LINT_BASE=HEAD~2", ["src/c.cc", "src/d.cc"]),
])
def test_lint_checks_the_changes_since_its_base(repo, tmp_path, scenario, expected):
    commit(repo, {"src/b.cc": "int b() { return 2; }\n"}, "second")
    commit(repo, {"src/c.cc": "int c() { return 3; }\n"}, "third")
    set_sources(repo, [])
    env = {}
    if scenario == "LINT_BASE=first":
        env["LINT_BASE"] = rev(repo, "HEAD~2")
    if scenario.startswith("upstream"):
        git(repo, "branch", "up", "HEAD~2" if scenario == "upstream behind" else "HEAD")
        git(repo, "branch", "--set-upstream-to=up")
    if scenario.startswith("branch off main"):
        git(repo, "checkout", "-q", "-b", "feature")
        commit(repo, {"src/d.cc": "int d() { return 4; }\n"}, "fourth")
        if "LINT_BASE" in scenario:
            env["LINT_BASE"] = "HEAD~2"
    result, tidied = lint(repo, tmp_path, **env)
    assert result.returncode == 0, result.stdout + result.stderr
    assert tidied == expected


def test_a_lint_base_that_is_no_revision_stops_the_lint(repo, tmp_path):
    set_sources(repo, [])
    result, tidied = lint(repo, tmp_path, LINT_BASE="no-such-rev")
    assert result.returncode == 2
    assert "lint: LINT_BASE=no-such-rev is no revision" in result.stderr
    assert tidied == []


def test_lint_checks_the_changes_in_a_folder_whose_name_reads_as_a_pattern(repo, tmp_path):
    # Read as a regular expression, "C++ projects (2)" matches no such folder: "++" and "(2)" are operators.
    repo = repo.rename(tmp_path / "C++ projects (2)")
    commit(repo, {"src/b.cc": "int b() { return 2; }\n"}, "second")
    set_sources(repo, [])
    result, tidied = lint(repo, tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert tidied == ["src/b.cc"]
