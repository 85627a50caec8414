#!/usr/bin/env bash
# Installs what is missing, checks the layering of the libraries, builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs every test through ctest, then runs
# the fuzz targets for a bounded time (scripts/fuzz.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
# The layering of the libraries first: an include pointing up the order fails at once.
"$here/scripts/check-layering.sh" "$here"
build="${KOVR_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOVR_SANITIZE=ON
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, when set, choose the parallel jobs of the
# build and of ctest (else one per core).
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
(cd "$build" && ctest --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --timeout 600 "$@")
KOVR_FUZZ_BUILD_DIR="$build/fuzz" KOVR_ARTIFACTS_DIR="$build/artifacts" "$here/scripts/fuzz.sh"
