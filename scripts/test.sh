#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the
# core and the soak of the whole program under ASan+UBSan, the threaded parts
# under TSan, and each fuzz target.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

"$top/scripts/install-deps.sh"

jobs=$(nproc)
# Two ctest slots per core: a test that computes takes two (its PROCESSORS),
# one that mostly waits on a box, a thread or a window takes one
# (tests/CMakeLists.txt names the first kind).
slots=$((2 * jobs))
fuzz_seconds=${TRAMILO_FUZZ_SECONDS:-10}

build() {  # build DIR [--targets "T..."] CMAKE-ARGS...
  local dir=$1; shift
  local targets=()
  if [ "${1:-}" = --targets ]; then read -r -a targets <<<"$2"; shift 2; fi
  cmake -S "$top" -B "$top/$dir" -G Ninja -Wno-dev "$@" >/dev/null
  cmake --build "$top/$dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
}

section() { printf '\n=== %s ===\n' "$*"; }

section "Build and tests"
# Line tables are enough for a readable backtrace, and cost less to compile than full debug information.
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
ctest --test-dir "$top/build" --no-tests=error -LE soak -j "$slots" --output-on-failure --timeout 120

section "Debian package"
# Packs the build above: the installed files must be there and the programs start.
deb=$("$top/scripts/package.sh" "$top/build" | tail -n 1)
"$top/scripts/check-package.sh" "$deb"

section "Core tests and the soak under ASan+UBSan"
# The windows are built for the soak, which drives them all; their own tests ran above.
# The sanitizers' reports need only file and line from the debug information:
# line tables give them, at a fraction of the full information's compile time.
build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTRAMILO_SANITIZE=address -DTRAMILO_BUILD_BENCH=OFF \
  -DTRAMILO_BUILD_GUI=ON -DTRAMILO_BUILD_GUI_TESTS=OFF
# A lost-frames report needs the reader to outrun the recorder's writer, which
# the sanitizer's slowdown does not promise; that test runs in the build above.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$top/build-asan" --no-tests=error -LE gui -E 'RecordTool\.ReportsSamplesLostToAFullQueue' \
  -j "$slots" --output-on-failure --timeout 400

section "Ring, reader and link test job tests under TSan"
build build-tsan --targets "protocol_test acquisition_ring_test acquisition_readers_test acquisition_boxsim_test acquisition_fan_out_test acquisition_link_test_job_test record_recorder_test" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTRAMILO_SANITIZE=thread -DTRAMILO_BUILD_BENCH=OFF -DTRAMILO_BUILD_GUI=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$top/build-tsan" --no-tests=error -L threads -j "$jobs" --output-on-failure --timeout 300

section "Fuzz targets (${fuzz_seconds} s each)"
# Short runs from the seeds: enough to catch a parser that crashes on what the
# tests feed it, or a fuzz build that no longer instruments the code under test.
"$top/scripts/fuzz.sh" --seconds "$fuzz_seconds"
