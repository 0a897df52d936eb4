#!/usr/bin/env bash
# Runs every fuzz target (each fuzz/fuzz_*.cpp) for a short while from its seed
# corpus, a few at a time, and fails when any of them finds a crash, a leak or
# a timeout (libFuzzer then exits non-zero and leaves the input behind).
#   fuzz/run_all.sh [SECONDS [PARALLEL]]     defaults: 60 seconds, 2 at a time
# Needs fuzz/build.sh and fuzz/make_corpus.py first. Each target reads
# build/fuzz/corpus/TARGET and fuzz/TARGET.dict when there is one; new inputs
# go to build/fuzz/work/TARGET, findings to build/fuzz/artifacts/TARGET/, the
# log to build/fuzz/logs/TARGET.log.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"; parallel="${2:-2}"
b="$root/build/fuzz"
mkdir -p "$b/logs" "$b/status"
rm -f "$b/status/"*

run_one() {
  local target="$1" start=$SECONDS rc=0
  local flags=(-rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" -print_final_stats=1
               -artifact_prefix="$b/artifacts/$target/")
  [ -f "$root/fuzz/$target.dict" ] && flags+=(-dict="$root/fuzz/$target.dict")
  mkdir -p "$b/work/$target" "$b/artifacts/$target"
  if [ ! -d "$b/corpus/$target" ]; then
    echo "no seeds in build/fuzz/corpus/$target (run fuzz/make_corpus.py)" > "$b/logs/$target.log"
    rc=1
  else
    "$b/fuzz_$target" "${flags[@]}" "$b/work/$target" "$b/corpus/$target" > "$b/logs/$target.log" 2>&1 || rc=$?
  fi
  echo "$rc $((SECONDS - start))" > "$b/status/$target"
}

targets=()
for src in "$root"/fuzz/fuzz_*.cpp; do
  name="$(basename "$src" .cpp)"
  targets+=("${name#fuzz_}")
done

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$target" &
done
wait

failed=0
passed=0
for target in "${targets[@]}"; do
  read -r rc took < "$b/status/$target"
  runs="$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$b/logs/$target.log" | grep -o '[0-9]*$' || echo '?')"
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
    echo "fuzz_$target: ok, $runs runs in ${took}s"
  else
    failed=$((failed + 1))
    echo "fuzz_$target: FAILED (exit $rc after ${took}s); the end of build/fuzz/logs/$target.log:"
    tail -n 60 "$b/logs/$target.log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
