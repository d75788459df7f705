#!/bin/sh
# Runs the fuzz targets of the `fuzz` preset: each replays its seed corpus
# (written by the packer at build time) and whatever it found before, then
# fuzzes for SECONDS. Any finding (a crash, a sanitizer report, an entry
# writing past its declared size, an extraction writing outside its folder,
# an input over the time or memory limit) fails the run; its input is kept
# in BUILD/fuzz-findings.
#   sh scripts/fuzz-smoke.sh [SECONDS] [TARGET...]     (default: 15, all)
# `make test` runs it briefly; `make fuzz FUZZ_SECONDS=600` runs it long.
set -e
SECONDS_EACH=${1:-15}
[ $# -gt 0 ] && shift
BUILD=${FUZZ_BUILD:-build/fuzz}
TARGETS=${*:-"archive_reader lz_decoder ppm_decoder filter_vm round_trip extract"}

# Per-input limits. Time: CPU seconds per input, checked by the targets
# themselves (fuzz/cpu_limit.h); the decoder keeps its real instruction
# budget, so an input may legitimately spend one budget per entry (about
# 1.5 s under the sanitizers), while unbounded filter runs or a quadratic
# list of pending filters do not end in time. libFuzzer's own -timeout
# counts wall-clock time and only catches a process that stopped running.
# Memory: the largest model or window an archive may ask for fits; a
# quadratic list does not. A small ASan quarantine keeps freed windows and
# models from counting as live memory.
export QBX_FUZZ_CPU_SECONDS="${QBX_FUZZ_CPU_SECONDS:-5}"
TIMEOUT=120
RSS_MB=512
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=32:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

max_len() {
  case $1 in
    lz_decoder|ppm_decoder) echo 524288 ;;  # room for streams with tens of thousands of records
    round_trip) echo 16384 ;;
    *) echo 65536 ;;
  esac
}

status=0
for t in $TARGETS; do
  bin=$BUILD/fuzz/${t}_fuzz
  seeds=$BUILD/fuzz-seeds/$t
  corpus=$BUILD/fuzz-corpus/$t
  findings=$BUILD/fuzz-findings
  [ -x "$bin" ] && [ -d "$seeds" ] || { echo "fuzz-smoke: $bin or $seeds missing (cmake --build --preset fuzz)"; exit 1; }
  mkdir -p "$corpus" "$findings"
  start=$(date +%s)
  if "$bin" -timeout=$TIMEOUT -rss_limit_mb=$RSS_MB -malloc_limit_mb=$RSS_MB -max_len=$(max_len "$t") \
      -max_total_time="$SECONDS_EACH" -print_final_stats=1 -artifact_prefix="$findings/$t-" \
      "$corpus" "$seeds" >"$findings/$t.log" 2>&1; then
    echo "fuzz-smoke: $t: no finding ($(($(date +%s) - start)) s, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$findings/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz-smoke: $t: FINDING (log: $findings/$t.log)"
    grep -E "ERROR|==fuzz==|SUMMARY|Test unit written|_fuzz:|timeout|out-of-memory" "$findings/$t.log" | head -8
    status=1
  fi
done
exit $status
