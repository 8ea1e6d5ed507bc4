#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs them.
#
#   scripts/fuzz.sh                  every harness in turn, 60 seconds each
#   scripts/fuzz.sh NAME [SECONDS]   one harness (fuzz/corpus/NAME is its seed corpus)
#   scripts/fuzz.sh all SECONDS      every harness in turn, SECONDS each
#   scripts/fuzz.sh --seeds          every harness over its seeds only, once (a regression test)
#   scripts/fuzz.sh --list           the harness names
#
# The checked-in seeds are read, never changed: inputs found while fuzzing go to
# $ZARVEL_FUZZ_BUILD_DIR/corpus/NAME (default build-fuzz/), and an input that breaks a property or
# crashes is kept as $ZARVEL_FUZZ_BUILD_DIR/findings/NAME-crash-*. Once its fault is fixed, copy it
# into fuzz/corpus/NAME so that the regression keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${ZARVEL_FUZZ_BUILD_DIR:-build-fuzz}
build() {
  scripts/install-deps.sh
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DZARVEL_FUZZ=ON -DZARVEL_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
harnesses() { cat "$dir/fuzz/fuzzers.txt"; }

run_seeds() {
  local name seeds log="$dir/seeds.log"
  for name in $(harnesses); do
    seeds=(fuzz/corpus/"$name"/*)
    if ! "$dir/fuzz/fuzz_$name" "${seeds[@]}" >"$log" 2>&1; then
      cat "$log" >&2
      echo "-- $name: a seed breaks a property (see above)" >&2
      exit 1
    fi
    echo "-- $name: ${#seeds[@]} seeds, every property holds"
  done
}

fuzz_one() {
  local name=$1 seconds=$2
  [ -x "$dir/fuzz/fuzz_$name" ] || { echo "No harness '$name'; there are: $(harnesses | xargs)" >&2; exit 2; }
  mkdir -p "$dir/corpus/$name" "$dir/findings"
  echo "-- $name: fuzzing for $seconds s"
  "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/$name-" \
    "$dir/corpus/$name" fuzz/corpus/"$name"
}

case "${1:-all}" in
  --list) build >/dev/null; harnesses ;;
  --seeds) build; run_seeds ;;
  all)
    build
    for name in $(harnesses); do fuzz_one "$name" "${2:-60}"; done ;;
  *) build; fuzz_one "$1" "${2:-60}" ;;
esac
