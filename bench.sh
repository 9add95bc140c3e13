#!/usr/bin/env bash
# Builds the release benchmarks and runs them (all, or those whose names are given).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF -DQM_BENCH=ON >/dev/null
cmake --build build/bench
for b in build/bench/bench_*; do
  name=$(basename "$b")
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    # The frame and streaming benchmarks need a display; without one they get a virtual one.
    if { [ "$name" = bench_frame ] || [ "$name" = bench_stream ]; } && [ -z "${DISPLAY:-}" ]; then
      xvfb-run -a -s "-screen 0 1280x720x24" "$b"
    else
      "$b"
    fi
  fi
done
