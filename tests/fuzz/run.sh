#!/usr/bin/env bash
# Builds the fuzz targets in their own clang build (build/fuzz), writes the seed inputs with the game's
# own writers and runs each target for SECONDS (default 5) on those seeds and the corpus kept from
# earlier runs. Usage: tests/fuzz/run.sh [SECONDS] [TARGET...]; a crash input lands in
# build/fuzz/artifacts/<target>/ and the script fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
secs="${1:-5}"
shift || true
build="$root/build/fuzz"
targets=("$@")
if ((${#targets[@]} == 0)); then targets=(wire web_reply world_file data_folder settings skin_png); fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQM_FUZZ=ON -DQM_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers
"$build/tests/fuzz/fuzz_seeds" "$build/seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# The targets run side by side, each on its own core for its SECONDS; the results are told in order.
fuzz() {
  local t=$1 log="$build/logs/$1.log"
  if "$build/tests/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=25 -rss_limit_mb=3072 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "$build/seeds/$t" >"$log" 2>&1; then
    echo ok >"$build/logs/$t.result"
  else
    echo failed >"$build/logs/$t.result"
  fi
}
mkdir -p "$build/logs"
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  rm -f "$build/logs/$t.result"
  fuzz "$t" &
done
wait
failed=0
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  if [ "$(cat "$build/logs/$t.result" 2>/dev/null)" = ok ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $t: clean for ${secs} s, ${runs:-?} runs"
  else
    echo "fuzz $t: FAILED (log $log)"
    tail -n 40 "$log"
    failed=1
  fi
done
exit $failed
