#!/usr/bin/env bash
# Builds the release benchmarks and runs them (all, or those whose names are given).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF -DQM_BENCH=ON >/dev/null
cmake --build build/bench
# The frame and streaming benchmarks need a display; without one they get a virtual one. Each of their
# cases runs in a process of its own, as the game has one GL context: a second context in a process can
# make the software GL keep hundreds of megabytes more.
display() {
  if [ -z "${DISPLAY:-}" ]; then xvfb-run -a -s "-screen 0 1280x720x24" "$@"; else "$@"; fi
}
for b in build/bench/bench_*; do
  name=$(basename "$b")
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    if [ "$name" = bench_frame ] || [ "$name" = bench_stream ]; then
      for case in $("$b" --benchmark_list_tests); do
        display "$b" --benchmark_filter="^${case}\$"
      done
    else
      "$b"
    fi
  fi
done
