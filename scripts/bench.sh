#!/usr/bin/env bash
# Builds the benchmark programs with optimisation and runs them (or the named ones).
set -euo pipefail
cd "$(dirname "$0")/.."
# The programs are the bench/*.cpp files; an unknown name is refused before any build.
known=$(for source in bench/*.cpp; do basename "$source" .cpp; done | sort | xargs)
for name in "$@"; do
  if [[ " $known " != *" $name "* ]]; then
    echo "bench.sh: no benchmark program named '$name'. Known: $known" >&2
    exit 1
  fi
done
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
