"""Runs the code blocks of one chapter of README.md, in order, as a reader would type them.

A chapter is the text under one `## ` heading (its `### ` parts included). Inside it:
- a ```python block that starts with `>>>` is an interactive session, checked by doctest (the
  printed results and exception lines must be what the README shows);
- any other ```python block is run as a script;
- in a ```sh block, every `export NAME=value` line sets that variable before the next block runs
  (the other lines are commands a reader runs in a shell, not here).
All blocks of a chapter share one namespace. The run stops at the first failing block.

Used by tests/test_tutorial.py in a fresh interpreter per chapter, from the repository root:
    python tests/readme_blocks.py README.md "Tutorial: a configured simulation, offline" [--dump NAME=FILE]
It prints one line per block, "ok <line>" or "failed <line>" with the report, and with --dump
writes the namespace's NAME as JSON to FILE after the last block; --skip-exports leaves the
`export` lines out.
"""

import argparse
import doctest
import json
import os
import re
import sys

FENCE = re.compile(r"^```(\w*)\s*$")
EXPORT = re.compile(r"^export ([A-Z_][A-Z0-9_]*)=(\S+)\s*$")


def blocks(text):
    """(chapter, first line number, language, code) of every fenced block."""
    chapter, found, lines = None, [], text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("## "):
            chapter = line[3:].strip()
        opening = FENCE.match(line)
        if opening:
            start, body = i + 2, []
            i += 1
            while i < len(lines) and lines[i].rstrip() != "```":
                body.append(lines[i])
                i += 1
            found.append((chapter, start, opening.group(1), "\n".join(body) + "\n"))
        i += 1
    return found


def chapter_blocks(text, chapter):
    return [b for b in blocks(text) if b[0] == chapter]


def exports(code):
    return [m.groups() for m in map(EXPORT.match, code.splitlines()) if m]


def run_block(namespace, line, language, code, out):
    if language == "sh":
        for name, value in exports(code):
            os.environ[name] = value
        return True
    if language != "python":
        return True
    if code.lstrip().startswith(">>>"):
        test = doctest.DocTestParser().get_doctest(code, namespace, f"README.md:{line}", "README.md", line - 1)
        runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
        runner.run(test, out=out.write, clear_globs=False)
        namespace.update(test.globs)  # a doctest runs in a copy of the namespace it is given
        return runner.failures == 0
    try:
        exec(compile(code, f"README.md:{line}", "exec"), namespace)
    except BaseException as error:  # noqa: BLE001 - the report names whatever the block raised
        out.write(f"{type(error).__name__}: {error}\n")
        return False
    return True


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("readme")
    parser.add_argument("chapter")
    parser.add_argument("--dump", action="append", default=[], metavar="NAME=FILE")
    parser.add_argument("--skip-exports", action="store_true", help="as a reader who skips the export lines")
    args = parser.parse_args(argv)
    chapter, dumps = args.chapter, [d.split("=", 1) for d in args.dump]
    selected = chapter_blocks(open(args.readme, encoding="utf-8").read(), chapter)
    if not selected:
        print(f"no code block under '## {chapter}'")
        return 2
    namespace = {"__name__": "__main__"}
    for _, line, language, code in selected:
        if args.skip_exports and language == "sh":
            continue
        report = []

        class Out:
            write = report.append

        ok = run_block(namespace, line, language, code, Out)
        sys.stdout.flush()
        print(("ok " if ok else "failed ") + str(line), flush=True)
        if not ok:
            print("".join(report), flush=True)
            return 1
    for name, file in dumps:
        with open(file, "w", encoding="utf-8") as f:
            json.dump(namespace[name], f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
