#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
. scripts/build-env.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORANTE_TESTS=OFF >/dev/null
cmake --build build/release --target vorante -j "$jobs"
# The content is made by the build into build/release/content (tools/contentgen).
export VORANTE_CONTENT_DIR="${VORANTE_CONTENT_DIR:-$root/build/release/content}"
exec build/release/Source/Main/vorante "$@"
