#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="${KOVR_BUILD_DIR:-$here/build-release}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVR_BENCH=OFF
# CMAKE_BUILD_PARALLEL_LEVEL, when set, chooses the build's parallel jobs (else one per core).
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target kovrinex-nfse
exec "$build/app/kovrinex-nfse" "$@"
