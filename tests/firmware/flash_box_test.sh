#!/usr/bin/env bash
# scripts/flash-box.sh: refuses a missing port or firmware with a clear word,
# and hands avrdude the Uno's bootloader settings. A stand-in avrdude on PATH
# records what it is given, so no board is needed.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir "$work/bin"
printf '#!/bin/sh\necho "$@" > "%s/args"\n' "$work" >"$work/bin/avrdude"
chmod +x "$work/bin/avrdude"
touch "$work/box.hex" "$work/box.bin"
export PATH="$work/bin:$PATH"

expect_refusal() {  # expect_refusal WORDS ARGS...
  local words=$1; shift
  local out
  out=$("$script" "$@" 2>&1) && fail "accepted: $*"
  grep -q -- "$words" <<<"$out" || fail "for '$*' expected '$words', got: $out"
  [ ! -e "$work/args" ] || fail "avrdude ran for: $*"
}

expect_refusal "usage:"
expect_refusal "no port /nonexistent/ttyACM9" /nonexistent/ttyACM9 "$work/box.hex"
expect_refusal "not a serial device" "$work/box.hex" "$work/box.hex"
expect_refusal "no firmware at $work/missing.hex" /dev/null "$work/missing.hex"
expect_refusal "neither a .hex nor a .elf" /dev/null "$work/box.bin"

# /dev/null stands in for the port: a character device that exists.
"$script" /dev/null "$work/box.hex" || fail "refused a good port and firmware"
expected="-p m328p -c arduino -P /dev/null -b 115200 -D -U flash:w:$work/box.hex:i"
[ "$(cat "$work/args" 2>/dev/null)" = "$expected" ] || fail "avrdude got '$(cat "$work/args" 2>/dev/null)', expected '$expected'"

[ "$failures" -eq 0 ] && echo "flash-box.sh: all checks passed"
exit "$failures"
