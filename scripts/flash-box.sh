#!/usr/bin/env bash
# Flashes the box's firmware onto an Arduino Uno (or a Nano with the Uno's
# bootloader) through its serial bootloader, as the Arduino IDE does:
#   scripts/flash-box.sh PORT [FIRMWARE.hex|FIRMWARE.elf]
# PORT is the board's device, /dev/ttyACM0 for an Uno; the firmware defaults
# to build/firmware/tramilo_box.hex (cmake --build build --target tramilo-box-firmware).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage="usage: $(basename "$0") PORT [FIRMWARE.hex|FIRMWARE.elf]"
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
  echo "$usage" >&2
  exit 2
fi
port=$1
firmware=${2:-$top/build/firmware/tramilo_box.hex}

if [ ! -e "$port" ]; then
  echo "flash-box: no port $port: is the board plugged in? (an Uno is usually /dev/ttyACM0)" >&2
  exit 2
fi
if [ ! -c "$port" ]; then
  echo "flash-box: $port is not a serial device" >&2
  exit 2
fi
case "$firmware" in
  *.hex) format=i ;;
  *.elf) format=e ;;
  *) echo "flash-box: $firmware is neither a .hex nor a .elf file" >&2; exit 2 ;;
esac
if [ ! -f "$firmware" ]; then
  echo "flash-box: no firmware at $firmware; build it first: cmake --build build --target tramilo-box-firmware" >&2
  exit 2
fi
if ! command -v avrdude >/dev/null; then
  echo "flash-box: avrdude is missing (Debian package avrdude)" >&2
  exit 2
fi

# The Uno's bootloader (optiboot): the "arduino" protocol at 115200 baud on an
# ATmega328P. Opening the port resets the board into its bootloader; -D
# leaves the erasing to the bootloader, which erases each page it writes.
exec avrdude -p m328p -c arduino -P "$port" -b 115200 -D -U "flash:w:$firmware:$format"
