#!/usr/bin/env bash
# `make lint`: clang-format on the lines a change touches, clang-tidy (.clang-tidy: bugprone and
# performance checks) on the sources it touches, and every source compiled on its own
# (scripts/compile_alone.py: -fsyntax-only per file, JOBS at a time; a unity batch hides a missing
# include, which breaks -DCORVANE_UNITY=OFF). Not part of `make test`.
#
#   scripts/lint.sh LINT_DIR             changes since LINT_BASE, committed or not (default: the
#                                        merge base with the branch's upstream, else with main,
#                                        else the last commit: the first that is not HEAD itself)
#   LINT_ALL=1 scripts/lint.sh LINT_DIR  clang-tidy on every source (many CPU-minutes)
#
# The tree predates .clang-format and is not reformatted wholesale, so formatting is checked on
# changed lines only; a formatting difference fails the check. clang-tidy's findings are printed
# but do not fail it: the tree still has findings that are deliberate (bit-for-bit comparisons of
# floats, invariant-backed optional accesses) and others not yet looked at. LINT_DIR is a build
# directory configured here, only for its compile_commands.json: without unity builds, so that
# every source has its own entry.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?lint build directory}
jobs=${JOBS:-4}
cd "$root"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCORVANE_UNITY=OFF -DPython3_EXECUTABLE="$root/.venv/bin/python" >/dev/null
fi

pick() { for t in "$@"; do command -v "$t" >/dev/null 2>&1 && { echo "$t"; return; }; done; echo "lint: none of $* found (scripts/install.sh --lint)" >&2; exit 1; }
format_diff=$(pick clang-format-diff-19 clang-format-diff)
run_tidy=$(pick run-clang-tidy-19 run-clang-tidy)
tidy=$(pick clang-tidy-19 clang-tidy)

# A merge base equal to HEAD (on main, or level with the upstream) would compare HEAD with itself and
# check nothing; the last commit is then the base. A repository of one commit compares with the
# empty tree.
lint_base() {
  if [ -n "${LINT_BASE:-}" ]; then
    git rev-parse --verify -q "$LINT_BASE^{commit}" || { echo "lint: LINT_BASE=$LINT_BASE is no revision" >&2; exit 2; }
    return
  fi
  local head ref base
  head=$(git rev-parse HEAD)
  for ref in '@{upstream}' main; do
    base=$(git merge-base HEAD "$ref" 2>/dev/null) || continue
    if [ "$base" != "$head" ]; then
      echo "$base"
      return
    fi
  done
  git rev-parse --verify -q HEAD~1 || git hash-object -t tree /dev/null
}
base=$(lint_base)
status=0

echo "lint: clang-format on lines changed since $(git rev-parse --short "$base")"
fmt_out=$(git diff -U0 --no-color "$base" -- '*.h' '*.cc' | "$format_diff" -p1 -binary "$(pick clang-format-19 clang-format)")
if [ -n "$fmt_out" ]; then
  printf '%s\n' "$fmt_out"
  status=1
fi

if [ -n "${LINT_ALL:-}" ]; then
  files=('.*/src/.*\.cc$' '.*/bench/.*\.cc$')
else
  # run-clang-tidy reads each name as a regular expression: the checkout's path is escaped, or a
  # folder such as "C++ projects (2)" would match no source ("++" and "(2)" are operators there).
  mapfile -t files < <(git diff --name-only "$base" -- '*.cc' | while read -r f; do [ -f "$f" ] && echo "$root/$f"; done |
    sed 's/[][\\.*^$+?(){}|]/\\&/g')
fi
if ((${#files[@]})); then
  echo "lint: clang-tidy on ${#files[@]} $( [ -n "${LINT_ALL:-}" ] && echo patterns || echo files)"
  "$run_tidy" -quiet -j "$jobs" -p "$build" -clang-tidy-binary "$(command -v "$tidy")" "${files[@]}" || status=1
fi
echo "lint: every source compiled on its own"
"${PYTHON:-$root/.venv/bin/python}" scripts/compile_alone.py "$build" --jobs "$jobs" || status=1
exit $status
