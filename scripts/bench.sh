#!/usr/bin/env bash
# Builds the benchmark programs with optimisation and runs them (or the named ones).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
. scripts/build-env.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORANTE_TESTS=OFF >/dev/null
cmake --build build/bench -j "$jobs"
for program in build/bench/bench/bench_*; do
  name=$(basename "$program")
  if [ $# -eq 0 ] || [[ " $* " == *" ${name#bench_} "* ]]; then
    echo "== ${name#bench_}"
    "$program"
  fi
done
