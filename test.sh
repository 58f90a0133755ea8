#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
. scripts/build-env.sh
start=$(date +%s)
# The test files and the game's libraries are compiled in batches, in less than half the
# time, as the same code.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORANTE_SANITIZE=ON -DVORANTE_TESTS=ON \
      -DVORANTE_UNITY_TESTS=ON -DVORANTE_UNITY_LIBRARIES=ON >/dev/null
cmake --build build/test -j "$jobs"
built=$(date +%s)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
# The GL drivers and sound libraries keep allocations of their own until the process
# ends; tests/lsan.supp names those libraries, so that only the project's leaks fail.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
(cd build/test && ctest --output-on-failure -j "$jobs" --timeout 120) || status=$?
done_at=$(date +%s)
echo "Build time: $((built - start)) s, test time: $((done_at - built)) s"
ccache -s 2>/dev/null | grep -Ei "hits|misses" | head -3 || true
exit $status
