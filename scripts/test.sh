#!/usr/bin/env bash
# Builds and runs the test suite with the address and undefined-behaviour sanitizers,
# then the threaded network, audio and sound tests again in a ThreadSanitizer build of their own:
#   scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
. scripts/build-env.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORANTE_SANITIZE=ON -DVORANTE_TESTS=ON >/dev/null
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs" --timeout 120)
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORANTE_TSAN=ON -DVORANTE_TESTS=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target net_tests platform_tests sound_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build/tsan/tests/Net/net_tests --gtest_filter='ConnectionTest.*:HostilePeerTest.*:RawHostTest.*:NetCommTest.*'
# The audio service's device and service threads, through SDL's file-writing driver.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build/tsan/tests/Platform/platform_tests --gtest_filter='AudioSdlTest.*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build/tsan/tests/App/Source/Sound/sound_tests
