"""Checks that every source of the repository compiles on its own, as `-DCORVANE_UNITY=OFF` builds
it: each entry of BUILD_DIR/compile_commands.json (a tree configured without unity builds) whose
file lies in the repository, outside any build tree, is compiled with -fsyntax-only, JOBS at a
time. A unity batch hides a missing include behind its neighbours; this finds it.

    python scripts/compile_alone.py BUILD_DIR [--jobs N] [FILE ...]

With FILEs, only those sources. Prints each failing file with its first error lines; exits 1 when
any fails.
"""
import argparse
import concurrent.futures
import json
import os
import pathlib
import shlex
import subprocess
import sys

# Options that name outputs (the object, the dependency file): a syntax check writes nothing.
OUTPUT_OPTIONS_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
OUTPUT_FLAGS = {"-c", "-MD", "-MMD"}
ERROR_LINES = 8


def syntax_only(arguments):
    out = []
    skip = False
    for arg in arguments:
        if skip:
            skip = False
        elif arg in OUTPUT_OPTIONS_WITH_VALUE:
            skip = True
        elif arg in OUTPUT_FLAGS:
            continue
        else:
            out.append(arg)
    return out[:1] + ["-fsyntax-only"] + out[1:]


def entries(build_dir, root, only):
    with open(build_dir / "compile_commands.json", encoding="utf-8") as f:
        commands = json.load(f)
    wanted = {str(pathlib.Path(p).resolve()) for p in only}
    seen = set()
    for entry in commands:
        path = pathlib.Path(entry["directory"], entry["file"]).resolve()
        if root not in path.parents or path.relative_to(root).parts[0].startswith("build"):
            continue  # generated sources live in build trees
        if (wanted and str(path) not in wanted) or path in seen:
            continue
        seen.add(path)
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        yield path, entry["directory"], syntax_only(arguments)


def check(item):
    path, directory, arguments = item
    result = subprocess.run(arguments, cwd=directory, capture_output=True, text=True)
    return path, result.returncode, result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", type=pathlib.Path)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("files", nargs="*")
    args = parser.parse_intermixed_args()
    root = pathlib.Path(__file__).resolve().parent.parent
    items = list(entries(args.build_dir.resolve(), root, args.files))
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for path, status, stderr in pool.map(check, items):
            if status != 0:
                failed.append(path)
                errors = [line for line in stderr.splitlines() if "error" in line][:ERROR_LINES]
                print(f"{path.relative_to(root)} does not compile on its own:")
                for line in errors or stderr.splitlines()[:ERROR_LINES]:
                    print(f"  {line}")
    print(f"compile alone: {len(items) - len(failed)} of {len(items)} sources compile on their own")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
