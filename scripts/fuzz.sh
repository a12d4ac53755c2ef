#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (in build-fuzz/) and runs every
# one of them for the given time, all at once.
#   scripts/fuzz.sh [seconds] [reader...]    default 30 seconds, every reader
# Environment:
#   KELVARA_FUZZ_BUILD   the clang build directory (build-fuzz)
#   KELVARA_FUZZ_DIR     where corpora, crash inputs and logs go ($KELVARA_FUZZ_BUILD/runs)
#   KELVARA_FUZZ_JOBS    harnesses run at the same time (default: all of them)
#   KELVARA_FUZZ_ARGS    more libFuzzer flags for every harness
# Ends non-zero when a harness found a crash, a leak, a timeout or a broken
# check; its input is then in $KELVARA_FUZZ_DIR/<reader>/crashes/.
# docs/fuzzing.md says how to run the long campaigns.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-30}
shift || true
readers=("$@")
[ ${#readers[@]} -gt 0 ] || readers=(plg figure world pcx script maps)

build=${KELVARA_FUZZ_BUILD:-build-fuzz}
KELVARA_FUZZ=1 CC=clang CXX=clang++ scripts/setup.sh "$build" \
  -DKELVARA_FUZZ=ON -DKELVARA_TESTS=OFF -DKELVARA_BENCH=OFF >/dev/null

build=$(cd "$build" && pwd)
runs=${KELVARA_FUZZ_DIR:-$build/runs}
mkdir -p "$runs"
runs=$(cd "$runs" && pwd)

# The seed corpus of a reader: the project's own files of that kind, and the
# saved regression inputs.
seed() {
  local reader=$1 dir=$2
  mkdir -p "$dir"
  local files=()
  case $reader in
    plg)    mapfile -t files < <(find tests/data data/demo -iname '*.plg') ;;
    figure) mapfile -t files < <(find tests/data data/demo -iname '*.fig') ;;
    pcx)    mapfile -t files < <(find tests/data data/demo -iname '*.pcx') ;;
    script) mapfile -t files < <(find tests/data -name '*.txt' -o -name '*.script') ;;
    maps)   mapfile -t files < <(find tests/data data/demo -iname '*.map') ;;
    world)
      # A world input is up to four files joined by "@@@@" lines: each world
      # of the project, with an object and a figure of its directory after it.
      local wld n=0
      while IFS= read -r wld; do
        local d plg fig
        d=$(dirname "$wld")
        plg=$(find "$d" -maxdepth 1 -iname '*.plg' | sort | head -n 1)
        fig=$(find "$d" -maxdepth 1 -iname '*.fig' | sort | head -n 1)
        { cat "$wld"; printf '\n@@@@\ninclude 0.wld\nobject 2\n@@@@\n'
          [ -n "$plg" ] && cat "$plg"; printf '\n@@@@\n'; [ -n "$fig" ] && cat "$fig"; } >"$dir/world-$n"
        n=$((n + 1))
      done < <(find tests/data data/demo -iname '*.wld' -o -iname '*.cfg')
      ;;
  esac
  [ ${#files[@]} -eq 0 ] || cp "${files[@]}" "$dir/" 2>/dev/null || true
  [ -d "fuzz/regression/$reader" ] && cp fuzz/regression/"$reader"/* "$dir/" 2>/dev/null || true
}

run_one() {
  local reader=$1 out="$runs/$1"
  mkdir -p "$out/corpus" "$out/crashes"
  seed "$reader" "$out/seeds"
  local dict=()
  [ -f "fuzz/dict/$reader.dict" ] && dict=(-dict="$root/fuzz/dict/$reader.dict")
  # Leaks are checked on every input; one input may take 10 s and 2 GiB.
  # shellcheck disable=SC2086
  (cd "$out" && "$build/kelvara_fuzz_$reader" corpus seeds "${dict[@]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix=crashes/ -print_final_stats=1 ${KELVARA_FUZZ_ARGS:-} >log.txt 2>&1)
}

jobs=${KELVARA_FUZZ_JOBS:-${#readers[@]}}
pids=()
failed=()
declare -A pid_reader
for reader in "${readers[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_one "$reader" &
  pid_reader[$!]=$reader
  pids+=($!)
done
for pid in "${pids[@]}"; do
  reader=${pid_reader[$pid]}
  if wait "$pid"; then
    echo "fuzz $reader: no crash ($(grep -o 'cov: [0-9]*' "$runs/$reader/log.txt" | tail -n 1), $(grep -o 'stat::number_of_executed_units: [0-9]*' "$runs/$reader/log.txt" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $reader: FAILED, see $runs/$reader/log.txt and $runs/$reader/crashes/"
    tail -n 40 "$runs/$reader/log.txt" || true
    failed+=("$reader")
  fi
done
echo "fuzz: $((${#readers[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing failed: ${failed[*]}"; exit 1; }
