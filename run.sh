#!/usr/bin/env bash
# Sets up, builds the release build and starts the game.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF >/dev/null
cmake --build build/release --target quillmere
exec ./build/release/quillmere
