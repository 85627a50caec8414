#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="${KOVR_BUILD_DIR:-$here/build-release}"
# Configured once: a folder configured for this (a Release build without the benchmarks) is
# left as it is, the build itself configuring it again when a CMakeLists.txt changed.
cache="$build/CMakeCache.txt"
if ! { [ -f "$build/build.ninja" ] && grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" &&
       grep -qx 'KOVR_BENCH:BOOL=OFF' "$cache"; } 2>/dev/null; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVR_BENCH=OFF
fi
# CMAKE_BUILD_PARALLEL_LEVEL, when set, chooses the build's parallel jobs (else one per core).
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target kovrinex-nfse
exec "$build/app/kovrinex-nfse" "$@"
