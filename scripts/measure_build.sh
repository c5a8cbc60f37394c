#!/usr/bin/env bash
# Measures what a clean build costs: configures a fresh build directory, builds everything with
# ccache off and every compile and link step timed by scripts/tu_time.sh, then summarises with
# scripts/tu_times.py. The machine may be shared: the summary gives the load the steps saw, and
# CPU time (user + sys) rather than wall time is what to compare.
#
#   scripts/measure_build.sh BUILD_DIR [JOBS] [-- extra cmake arguments]
#   scripts/measure_build.sh /tmp/m-dev 4
#   scripts/measure_build.sh /tmp/m-ci 4 -- -DCORVANE_DEBUG_FLAGS=-g0
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?build directory}
shift
jobs=4
if [ $# -gt 0 ] && [ "$1" != "--" ]; then jobs=$1; shift; fi
[ "${1:-}" = "--" ] && shift
python=${PYTHON:-$root/.venv/bin/python}

rm -rf "$dir"
cmake -S "$root" -B "$dir" -G Ninja -DPython3_EXECUTABLE="$python" \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$root/scripts/tu_time.sh" \
  -DCMAKE_CXX_LINKER_LAUNCHER="$root/scripts/tu_time.sh" "$@" >/dev/null
{
  echo "start $(date -u +%FT%TZ), load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, -j$jobs"
} > "$dir/measure.txt"
CCACHE_DISABLE=1 /usr/bin/time -f 'whole build: user %U s, sys %S s, wall %e s' -a -o "$dir/measure.txt" \
  cmake --build "$dir" -j "$jobs" > "$dir/measure.log" 2>&1 || { tail -20 "$dir/measure.log"; exit 1; }
echo "end $(date -u +%FT%TZ), load $(cut -d' ' -f1-3 /proc/loadavg)" >> "$dir/measure.txt"
echo "objects: $(find "$dir" -name '*.o' -print0 | du -ch --files0-from=- | tail -1 | cut -f1)" >> "$dir/measure.txt"
cat "$dir/measure.txt"
python3 "$root/scripts/tu_times.py" "$dir/tu_times.tsv" --top 5
