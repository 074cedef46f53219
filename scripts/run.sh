#!/usr/bin/env bash
# Installs what is needed, builds the deliverables and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSELLAR_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "Built:"
find "$build" -maxdepth 5 -type f \( -name '*.a' -o -perm -u+x \) ! -path '*/CMakeFiles/*' -printf '  %P\n' | sort
