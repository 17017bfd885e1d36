#!/usr/bin/env bash
# firmware/cmake/CheckFirmwareSize.cmake: the build's check that the firmware
# fits an Uno, fed section sizes by a stand-in avr-size.
#   firmware_size_check_test.sh CMAKE CHECK_SCRIPT
set -uo pipefail
cmake=$1
script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # check TEXT DATA BSS EXPECTED_RC WORDS
  printf '#!/bin/sh\nprintf "box.elf  :\\nsection size addr\\n.data %s 8388864\\n.text %s 0\\n.bss %s 8388864\\n"\n' \
    "$2" "$1" "$3" >"$work/avr-size"
  chmod +x "$work/avr-size"
  local out rc
  out=$("$cmake" -DSIZE="$work/avr-size" -DELF=box.elf -P "$script" 2>&1)
  rc=$?
  if { [ "$4" -eq 0 ] && [ "$rc" -ne 0 ]; } || { [ "$4" -ne 0 ] && [ "$rc" -eq 0 ]; }; then
    echo "FAIL: text $1 data $2 bss $3: exit $rc"; failures=$((failures + 1))
  fi
  grep -q -- "$5" <<<"$out" || { echo "FAIL: text $1 data $2 bss $3: no '$5' in: $out"; failures=$((failures + 1)); }
}

# Flash is .text + .data (the initial values of .data live in flash), RAM is .data + .bss.
check 1000 30 53 0 "flash 1030 of 32256 bytes (3 %), RAM 83 of 2048"
check 32226 30 0 0 "flash 32256 of 32256"
check 32227 30 0 1 "takes 32257 bytes of flash"
check 1000 100 1692 0 "RAM 1792 of 2048"
check 1000 100 1693 1 "takes 1793 bytes of RAM"

[ "$failures" -eq 0 ] && echo "CheckFirmwareSize.cmake: all checks passed"
exit "$failures"
