#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz (clang, ASan+UBSan, the code under test
# instrumented for coverage) and runs each in turn from its seeds
# (fuzz/seeds/TARGET), its dictionary (fuzz/dict/TARGET.dict) and the corpus
# earlier runs left in build-fuzz/corpus/TARGET.
#
#   scripts/fuzz.sh [MINUTES]      each target for MINUTES minutes (default 1)
#   scripts/fuzz.sh --seconds N    each target for N seconds
#
# Prints each target's final coverage and executions. Fails when a target
# crashes (the input is kept under build-fuzz/crashes/TARGET and its path
# printed) or when its coverage stays at what its harness alone would reach.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

usage() { echo "usage: $0 [MINUTES] | --seconds N" >&2; exit 2; }
case "${1:-}" in
  "") seconds=60 ;;
  --seconds) [ $# -eq 2 ] || usage; seconds=$2 ;;
  *) [ $# -eq 1 ] && [[ "$1" =~ ^[0-9]+$ ]] || usage; seconds=$((10#$1 * 60)) ;;
esac
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage

# A target that only sees the edges of its own harness learns nothing about
# the parser it feeds, yet runs and passes; that went unnoticed for a long
# time. So each target's final coverage must exceed a floor far above what the
# harness alone reaches. Measured with clang 14 and the seeds, 10 s per target:
#   target                  harness alone   instrumented, seeds loaded   after 10 s
#   config_parser_fuzz            41                 307                    357
#   record_file_reader_fuzz       76                 775                    863
#   network_assembler_fuzz        19                  60                     65
#   serial_scanner_fuzz           54                 139                    157
#   input_signal_fuzz             89                 392                    424
#   formula_fuzz                  78                 759                    908
#   plain_table_fuzz              55                 166                    196
# Each floor lies about halfway between the first column and the second, which
# the seeds give before the first mutation, however slow the machine.
declare -A floor=(
  [config_parser_fuzz]=150
  [record_file_reader_fuzz]=425
  [network_assembler_fuzz]=40
  [serial_scanner_fuzz]=100
  [input_signal_fuzz]=240
  [formula_fuzz]=400
  [plain_table_fuzz]=110
)

build=build-fuzz
# Line tables are all a crash report needs, and cost less to compile than full debug information.
cmake -S "$top" -B "$top/$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DTRAMILO_SANITIZE=address -DTRAMILO_BUILD_FUZZ=ON -DTRAMILO_BUILD_TESTS=OFF -DTRAMILO_BUILD_BENCH=OFF \
  -DTRAMILO_BUILD_GUI=OFF >/dev/null
# The targets are the ones fuzz/CMakeLists.txt declares, so none is forgotten here.
mapfile -t targets < <(cmake --build "$top/$build" --target help | sed -n 's/^\([a-z0-9_]*_fuzz\): .*/\1/p')
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz target in $build" >&2; exit 1; }
cmake --build "$top/$build" -j "$(nproc)" --target "${targets[@]}"

# The last value a libFuzzer log gives for a field: "cov: 123" or "stat::...: 123".
last_value() { grep -o "$1 *[0-9]*" "$2" | tail -n 1 | grep -o '[0-9]*$' || echo '?'; }

passed=0
failed=0
mkdir -p "$top/$build/fuzz-logs"
for name in "${targets[@]}"; do
  corpus="$top/$build/corpus/$name"
  crashes="$top/$build/crashes/$name"
  log="$top/$build/fuzz-logs/$name.log"
  mkdir -p "$corpus" "$crashes"
  args=(-max_total_time="$seconds" -max_len=4096 -print_final_stats=1 -artifact_prefix="$crashes/")
  [ -f "$top/fuzz/dict/$name.dict" ] && args+=(-dict="$top/fuzz/dict/$name.dict")
  seeds=()
  [ -d "$top/fuzz/seeds/$name" ] && seeds=("$top/fuzz/seeds/$name")

  status=0
  "$top/$build/fuzz/$name" "${args[@]}" "$corpus" ${seeds[@]+"${seeds[@]}"} >"$log" 2>&1 || status=$?
  cov=$(last_value 'cov:' "$log")
  ft=$(last_value 'ft:' "$log")
  runs=$(last_value 'stat::number_of_executed_units:' "$log")
  rate=$(last_value 'stat::average_exec_per_sec:' "$log")
  printf '%-24s cov %5s  ft %6s  %11s runs  %7s/s\n' "$name" "$cov" "$ft" "$runs" "$rate"

  if [ "$status" -ne 0 ]; then
    echo "  FAILED (exit $status); the end of $log:"
    grep -v -e '^#[0-9]' -e '^INFO:' "$log" | tail -n 40 | sed 's/^/    /'
    sed -n 's/.*Test unit written to \(.*\)/  input kept: \1/p' "$log"
    failed=$((failed + 1))
  elif [ -z "${floor[$name]:-}" ]; then
    echo "  FAILED: no coverage floor for $name in $0"
    failed=$((failed + 1))
  elif [ "$cov" = '?' ] || [ "$cov" -le "${floor[$name]}" ]; then
    echo "  FAILED: coverage $cov is not above ${floor[$name]}: is the code under test built with -fsanitize=fuzzer-no-link?"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
