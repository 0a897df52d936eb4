#!/usr/bin/env bash
# Runs one fuzz target for a while over its corpus.
#   fuzz/run.sh TARGET SECONDS [JOBS [LIBFUZZER-FLAGS...]]   e.g. fuzz/run.sh epub 600 2
# TARGET names a fuzz/fuzz_TARGET.cpp (zip, xml, epub, epub_parts, markdown, ...). New inputs go to
# build/fuzz/work/TARGET (seeded from build/fuzz/corpus/TARGET), findings to
# build/fuzz/artifacts/TARGET/, the log of each job to build/fuzz/logs/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="$1"; seconds="$2"; jobs="${3:-1}"
b="$root/build/fuzz"
mkdir -p "$b/work/$target" "$b/artifacts/$target" "$b/logs/$target"
cd "$b/logs/$target"
exec "$b/fuzz_$target" "$b/work/$target" "$b/corpus/$target" \
  -rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" \
  -jobs="$jobs" -workers="$jobs" -print_final_stats=1 \
  -artifact_prefix="$b/artifacts/$target/" "${@:4}"
