#!/usr/bin/env bash
# Runs every fuzz target for a fixed time, starting from its corpus (fuzz/corpus/TARGET)
# and the inputs that once found a fault (fuzz/regressions/TARGET), which must all pass.
# The targets run side by side, as many at once as there are cores (FUZZ_JOBS to choose).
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
jobs=${FUZZ_JOBS:-$(nproc)}
fuzz=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One target's run; its log and its outcome (ok, missing or failed) go to the scratch
# directory, so that the outcomes can be told in order once every run has ended.
run_target() {
  local target=$1
  local binary=$build/fuzz_$target
  if [ ! -x "$binary" ]; then
    echo missing >"$scratch/$target.outcome"
    return
  fi
  mkdir -p "$scratch/$target"
  local inputs=("$fuzz/corpus/$target")
  if [ -d "$fuzz/regressions/$target" ]; then
    inputs+=("$fuzz/regressions/$target")
  fi
  # A hang is a fault: no input may keep a target busy for ten seconds.
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$scratch/$target/" "$scratch/$target" "${inputs[@]}" >"$scratch/$target.log" 2>&1; then
    echo ok >"$scratch/$target.outcome"
  else
    echo failed >"$scratch/$target.outcome"
  fi
}

targets=()
for source in "$fuzz"/*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done

echo "fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time"
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  echo "== $target"
  case $(cat "$scratch/$target.outcome") in
    ok)
      grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$scratch/$target.log" || true
      ;;
    missing)
      echo "missing $build/fuzz_$target: build it with cmake --build $1 --target fuzz_targets" >&2
      failed+=("$target")
      ;;
    *)
      tail -n 40 "$scratch/$target.log"
      # Keep what reproduces it: the scratch directory goes at exit.
      keep=$(mktemp -d "${TMPDIR:-/tmp}/talverin-fuzz-$target-XXXXXX")
      cp "$scratch/$target"/crash-* "$scratch/$target"/timeout-* "$scratch/$target"/leak-* \
        "$scratch/$target"/oom-* "$keep/" 2>/dev/null || true
      echo "$target failed; the inputs that reproduce it are in $keep" >&2
      failed+=("$target")
      ;;
  esac
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
