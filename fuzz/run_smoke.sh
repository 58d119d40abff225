#!/usr/bin/env bash
# Runs every fuzz target for a few seconds, starting from its corpus (fuzz/corpus/TARGET)
# and the inputs that once found a fault (fuzz/regressions/TARGET), which must all pass.
# New inputs the fuzzer finds go to a scratch directory, not into the repository.
#
# usage: fuzz/run_smoke.sh BUILD [SECONDS]      BUILD configured with -DTALVERIN_FUZZ=ON
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: fuzz/run_smoke.sh BUILD [SECONDS]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=${2:-5}
fuzz=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=()
for source in "$fuzz"/*.cpp; do
  target=$(basename "$source" .cpp)
  binary=$build/fuzz_$target
  if [ ! -x "$binary" ]; then
    echo "missing $binary: build it with cmake --build $1" >&2
    failed+=("$target")
    continue
  fi
  mkdir -p "$scratch/$target"
  inputs=("$fuzz/corpus/$target")
  if [ -d "$fuzz/regressions/$target" ]; then
    inputs+=("$fuzz/regressions/$target")
  fi
  echo "== $target: $seconds s"
  # A hang is a fault: no input may keep a target busy for ten seconds.
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$scratch/$target/" "$scratch/$target" "${inputs[@]}" >"$scratch/$target.log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$scratch/$target.log" || true
  else
    tail -n 40 "$scratch/$target.log"
    # Keep what reproduces it: the scratch directory goes at exit.
    keep=$(mktemp -d "${TMPDIR:-/tmp}/talverin-fuzz-$target-XXXXXX")
    cp "$scratch/$target"/crash-* "$scratch/$target"/timeout-* "$scratch/$target"/leak-* \
      "$scratch/$target"/oom-* "$keep/" 2>/dev/null || true
    echo "$target failed; the inputs that reproduce it are in $keep" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
