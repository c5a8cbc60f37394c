#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD_DIR/fuzz, each for FUZZ_SECONDS (default 60), one after the
# other: `fuzz/run.sh BUILD_DIR [target ...]` (all targets when none is named).
#
# Each target reads its committed seeds (fuzz/corpus/<target>/) and grows a working corpus in
# BUILD_DIR/corpus/<target>/ (kept between runs, never committed). A crash, a sanitizer report,
# a time-out or a failed write -> read -> write check leaves its input in
# BUILD_DIR/artifacts/<target>/ and fails the run. Prints one line per target.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
shift
seconds=${FUZZ_SECONDS:-60}

targets=("$@")
if ((${#targets[@]} == 0)); then
  for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] && targets+=("$(basename "$bin" | sed 's/^fuzz_//')")
  done
fi

# Readers of whole texts (configuration files, documents, cache files) take inputs of up to
# 256 KiB: libFuzzer's own limit (4 KiB, or the largest seed) never builds a key of 40,000 parts or
# a header nested 100,000 deep. The other targets keep the default.
long_texts=" data_source config_file config_sections protocol_config pool_config records_content simulator_document query_cache_file micro_language "
long_max_len=262144

failed=()
for t in "${targets[@]}"; do
  max_len=()
  [[ $long_texts == *" $t "* ]] && max_len=(-max_len="$long_max_len")
  bin="$build/fuzz/fuzz_$t"
  [ -x "$bin" ] || { echo "fuzz: no target $t in $build/fuzz"; failed+=("$t"); continue; }
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  log="$build/logs/$t.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")" "$root/fuzz/corpus/$t"
  start=$(date +%s)
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${max_len[@]}" \
    -artifact_prefix="$artifacts/" "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || true)
  printf 'fuzz: %-22s %4ss  %10s runs  cov %6s  %s\n' "$t" "$(($(date +%s) - start))" "${runs:-?}" "${cov:-?}" \
    "$([ $status -eq 0 ] && echo clean || echo "FAILED (see $log)")"
  ((status == 0)) || failed+=("$t")
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
