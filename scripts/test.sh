#!/usr/bin/env bash
# Builds everything and runs every test twice: a warnings-as-errors build, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build; then runs every fuzz harness over its seed
# corpus (a third, small build with clang).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== formatting"
scripts/check-format.sh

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
echo "== fuzz harnesses over their seed corpora"
ZARVEL_FUZZ_BUILD_DIR=build-fuzz scripts/fuzz.sh --seeds
