#!/bin/sh
# Compiler (and linker) launcher that records the CPU time of every step it runs, for measuring
# what a clean build costs per translation unit. Ninja's own log holds wall time only, which on
# a shared machine says more about the neighbours than about the code.
#
#   cmake -B build-measure -DCMAKE_CXX_COMPILER_LAUNCHER=$PWD/scripts/tu_time.sh \
#         -DCMAKE_CXX_LINKER_LAUNCHER=$PWD/scripts/tu_time.sh ...
#   CCACHE_DISABLE=1 cmake --build build-measure -j4
#   python3 scripts/tu_times.py build-measure/tu_times.tsv
#
# Each step appends one line to $CORVANE_TU_LOG (default: tu_times.tsv in the directory the step
# runs in, which for Ninja is the build directory):
#   output  user-s  sys-s  wall-s  max-rss-KiB  load-1min-at-start  exit-status
out=""
prev=""
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
log=${CORVANE_TU_LOG:-$PWD/tu_times.tsv}
read -r load _ < /proc/loadavg
times=$(mktemp)
/usr/bin/time -q -f '%U\t%S\t%e\t%M' -o "$times" "$@"
status=$?
printf '%s\t%s\t%s\t%s\n' "$out" "$(cat "$times")" "$load" "$status" >> "$log"
rm -f "$times"
exit $status
