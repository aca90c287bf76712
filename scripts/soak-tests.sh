#!/usr/bin/env bash
# Repeats chosen tests of the built suite under load and prints each test's pass count:
#   scripts/soak-tests.sh [-n N] [-j J] [-b BUILD_DIR] [TEST...]
# The suite is built first (scripts/build.sh, everything, into BUILD_DIR; nothing to do when it is
# built). Every named ctest test (all of them when none is named) runs N times (default 10), J runs
# at once (default: the number of cores); a program split into shards is named by its own name and
# each of its shards runs as a test. Every display test starts an X server of its own. The output
# of each failed run is kept in a folder whose name the summary prints. Exit status 1 when any run
# failed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10
jobs="$(nproc)"
build="${QUONIX_BUILD_DIR:-build}"
usage() {
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
while getopts "n:j:b:h" option; do
  case "$option" in
    n) runs="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    b) build="$OPTARG" ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ "$runs" =~ ^[1-9][0-9]*$ && "$jobs" =~ ^[1-9][0-9]*$ ]] || usage
QUONIX_BUILD_DIR="$build" QUONIX_BUILD_TARGET= scripts/build.sh >/dev/null || {
  echo "soak-tests: the suite in $build does not build (QUONIX_BUILD_DIR=$build QUONIX_BUILD_TARGET= scripts/build.sh)" >&2
  exit 2
}
build="$(cd "$build" && pwd)"

all="$(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')"
tests=("$@")
if [ ${#tests[@]} -eq 0 ]; then
  mapfile -t tests <<<"$all"
fi
# A program split into shards (name-1, name-2, ...) is named by its own name: its shards run.
named=("${tests[@]}")
tests=()
for t in "${named[@]}"; do
  if grep -qxF "$t" <<<"$all"; then
    tests+=("$t")
  elif shards="$(awk -v n="$t-" 'index($0, n) == 1 && substr($0, length(n) + 1) ~ /^[0-9]+$/' <<<"$all")" &&
      [ -n "$shards" ]; then
    mapfile -t -O "${#tests[@]}" tests <<<"$shards"
  else
    echo "soak-tests: no test named $t in $build" >&2
    exit 2
  fi
done

out="$(mktemp -d "${TMPDIR:-/tmp}/quonix-soak-XXXXXX")"
# The runs, round after round, dealt to the slots in turn.
tasks=()
for ((r = 1; r <= runs; ++r)); do
  for t in "${tests[@]}"; do tasks+=("$t $r"); done
done

# One slot: its share of the runs one after another; one result line per run.
slot() {
  local index="$1" i name run log
  for ((i = index; i < ${#tasks[@]}; i += jobs)); do
    name="${tasks[$i]% *}"
    run="${tasks[$i]#* }"
    log="$out/$name-$run.log"
    if (cd "$build" && ctest -R "^${name}\$" --output-on-failure >"$log" 2>&1); then
      echo "$name pass" >>"$out/results-$index"
      rm -f "$log"
    else
      echo "$name fail $log" >>"$out/results-$index"
    fi
  done
}

start=$SECONDS
pids=()
for ((s = 0; s < jobs && s < ${#tasks[@]}; ++s)); do
  slot "$s" &
  pids+=($!)
done
trap 'kill "${pids[@]}" 2>/dev/null || true' INT TERM
for p in "${pids[@]}"; do wait "$p" || true; done

failed=0
echo "Soak: ${#tests[@]} test(s), $runs run(s) each, $jobs at once, $((SECONDS - start)) s"
for t in "${tests[@]}"; do
  passes=$(cat "$out"/results-* 2>/dev/null | grep -c "^$t pass$" || true)
  printf '  %-40s %d/%d passed\n' "$t" "$passes" "$runs"
  [ "$passes" -eq "$runs" ] || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "Failed runs' output:"
  cat "$out"/results-* | sed -n 's/^[^ ]* fail /  /p'
  exit 1
fi
rm -rf "$out"
