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
# Seeds: the default content's files of the target's kind, made by the release tree's
# build (the one run.sh uses) into its content folder. They go into the work folder,
# which is not committed.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORANTE_TESTS=OFF >/dev/null
cmake --build build/release --target content -j "$jobs"
seed_patterns() {
  case "$1" in
    scenefile_fuzz) echo "*.trk *.gen" ;;
    masarchive_fuzz) echo "*.mas" ;;
    ymkfile_fuzz) echo "*.ymk" ;;
    hatfile_fuzz) echo "*.hat" ;;
    effectsfile_fuzz) echo "*.tec" ;;
    trackcameras_fuzz) echo "*.CAM" ;;
    waypointfile_fuzz) echo "*.aiw" ;;
    carfile_fuzz) echo "*.car *.inc" ;;
    vehdef_fuzz) echo "*.hdc *.eng *.dmg *.gears *.pm" ;;
    enginefile_fuzz) echo "*.eng" ;;
    gearfile_fuzz) echo "*.gears" ;;
    damagefile_fuzz) echo "*.dmg" ;;
    tyrfile_fuzz) echo "*.tyr" ;;
    pmodel_fuzz) echo "*.pm" ;;
    configtree_fuzz) echo "*.gdb" ;;
    imagefiles_fuzz) echo "*.dds *.tga" ;;
    shaderdesc_fuzz) echo "*.gfx" ;;
    shadereffect_fuzz) echo "*.fx" ;;
    onboardcameras_fuzz) echo "*.cam" ;;
  esac
}
read -ra patterns <<< "$(seed_patterns "$target")"
for pattern in "${patterns[@]}"; do
  find build/release/content -type f -iname "$pattern" -exec cp -t build/fuzz/work/"$target" {} + 2>/dev/null || true
done
# Inputs as long as the real files (a full profile is 46 KB) are tried too.
build/fuzz/fuzz/"$target" -max_total_time="$seconds" -max_len=131072 -artifact_prefix="fuzz/corpus/$target/" \
  build/fuzz/work/"$target" "fuzz/corpus/$target"
