#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs one for a while:
#   scripts/fuzz.sh <target> [seconds]
# New crashes are written to fuzz/corpus/<target>/ so that the test run replays them.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?name of a fuzz target, e.g. bitbuffer_fuzz}
seconds=${2:-60}
# clang and its libFuzzer runtime come with the build's own packages.
scripts/install-deps.sh clang libclang-rt-dev
. scripts/build-env.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORANTE_FUZZ=ON -DVORANTE_SANITIZE=ON -DVORANTE_TESTS=OFF >/dev/null
cmake --build build/fuzz --target "$target" -j "$jobs"
mkdir -p "fuzz/corpus/$target" build/fuzz/work/"$target"
# Inputs as long as the real files (a full profile is 46 KB) are tried too.
build/fuzz/fuzz/"$target" -max_total_time="$seconds" -max_len=131072 -artifact_prefix="fuzz/corpus/$target/" \
  build/fuzz/work/"$target" "fuzz/corpus/$target"
