#!/usr/bin/env bash
# Builds everything and runs every test twice: a warnings-as-errors build, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARVEL_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== build and test (-Wall -Wextra -Werror)"
run_suite build-ci
echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
run_suite build-sanitize -DZARVEL_SANITIZE=ON -DZARVEL_BUILD_BENCH=OFF
