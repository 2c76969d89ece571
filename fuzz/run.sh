#!/bin/bash
# Runs the fuzz targets built in a fuzz build directory.
#
#   fuzz/run.sh smoke [BUILD] [SECONDS] [PARALLEL]
#                                         every target for SECONDS (15) each,
#                                         after replaying its seed corpus,
#                                         PARALLEL (1) targets at a time
#   fuzz/run.sh long TARGET [BUILD] [SECONDS] [JOBS]
#                                         one target for SECONDS (600), with
#                                         JOBS (1) processes; new inputs are
#                                         kept in build/fuzz-corpus/TARGET
#
# A finding stops the run with libFuzzer's report; the input that shows it is
# saved as crash-*, leak-*, timeout-* or oom-* in the artifacts directory
# named at the end. Add it to fuzz/corpus/TARGET so every later run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Options of one target beyond the common ones.
target_options() {
  case $1 in
    # Jars' central directories need room; the other inputs are short texts.
    pack_end_record) echo "-max_len=8192" ;;
    *) echo "-max_len=4096" ;;
  esac
}

# libFuzzer's own limits: an input taking over 10 s or 2 GB is a finding too.
common=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Several processes only when asked: -jobs writes each one's log to fuzz-N.log.
parallel_options() {
  if [ "$1" -gt 1 ]; then echo "-jobs=$1 -workers=$1"; fi
}

run_target() {  # target build seconds jobs corpus artifacts
  local target=$1 build=$2 seconds=$3 jobs=$4 corpus=$5 artifacts=$6
  local binary=$build/fuzz_$target
  [ -x "$binary" ] || { echo "fuzz: $binary is not built" >&2; exit 1; }
  mkdir -p "$corpus" "$artifacts"
  # New inputs go to the first directory; the seeds in the repository stay as
  # they are and are replayed first.
  # shellcheck disable=SC2046
  "$binary" "${common[@]}" $(target_options "$target") -max_total_time="$seconds" \
    -artifact_prefix="$artifacts/" $(parallel_options "$jobs") \
    "$corpus" "fuzz/corpus/$target" >"$artifacts/$target.log" 2>&1 || {
      tail -n 60 "$artifacts/$target.log" fuzz-*.log >&2 2>/dev/null || true
      echo "fuzz: $target found a problem; the input is in $artifacts/" >&2
      exit 1
    }
  local runs
  local logs=("$artifacts/$target.log")
  if [ "$jobs" -gt 1 ]; then logs+=(fuzz-*.log); fi
  runs=$(cat "${logs[@]}" | grep -o 'stat::number_of_executed_units: *[0-9]*' |
         awk '{s += $2} END {print s + 0}')
  echo "fuzz: $target: $runs executions in ${seconds}s, no finding"
}

mode=${1:-smoke}
case $mode in
  smoke)
    build=${2:-build/fuzz}
    seconds=${3:-15}
    parallel=${4:-1}
    # The targets are those fuzz/fuzz.cmake defines, as it lists them.
    [ -f "$build/fuzz_targets.txt" ] ||
      { echo "fuzz: $build/fuzz_targets.txt is missing (make fuzz-build)" >&2; exit 1; }
    mapfile -t targets <"$build/fuzz_targets.txt"
    # The inputs found in a short run are dropped; a finding is kept.
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # Each target's report is shown once it is done, in the list's order.
    status=0 running=0
    for target in "${targets[@]}"; do
      if [ "$running" -ge "$parallel" ]; then
        wait -n || status=1
        running=$((running - 1))
      fi
      run_target "$target" "$build" "$seconds" 1 "$work/corpus/$target" \
        "build/fuzz-artifacts" >"$work/$target.out" 2>&1 &
      running=$((running + 1))
    done
    while [ "$running" -gt 0 ]; do
      wait -n || status=1
      running=$((running - 1))
    done
    for target in "${targets[@]}"; do cat "$work/$target.out"; done
    exit $status
    ;;
  long)
    target=${2:?which target}
    build=${3:-build/fuzz}
    seconds=${4:-600}
    jobs=${5:-1}
    run_target "$target" "$build" "$seconds" "$jobs" "build/fuzz-corpus/$target" \
      "build/fuzz-artifacts"
    ;;
  *)
    echo "usage: fuzz/run.sh smoke [BUILD] [SECONDS] [PARALLEL] | long TARGET [BUILD] [SECONDS] [JOBS]" >&2
    exit 2
    ;;
esac
