#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tramilo with the bundled box
# simulator, so no hardware is needed: a network box on 127.0.0.1:5005 and a
# serial box on a pseudo-terminal behind port number 3; and, when the box's
# firmware could be built, a third box behind port number 4: that firmware on
# a simulated Arduino Uno (tramilo-avrbox). Tramilo runs in a demo working
# folder whose config.ini points at the first two; closing Tramilo stops them.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/install-deps.sh"
# The same options as the test command, so that running one after the other
# builds nothing twice.
cmake -S "$top" -B "$top/build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target tramilo tramilo-boxsim
# The firmware and its simulator are only there when avr-gcc, the Arduino core
# and libsimavr were found.
avr_box=
if cmake --build "$top/build" --target help 2>/dev/null | grep -q 'tramilo-avrbox'; then
  cmake --build "$top/build" -j "$(nproc)" --target tramilo-avrbox tramilo-box-firmware
  avr_box=1
fi

demo="$top/build/demo"
mkdir -p "$demo/ports"
boxsim="$top/build/tools/boxsim/tramilo-boxsim"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

"$boxsim" --port 5005 >"$demo/tcp-box.txt" &
pids+=($!)
"$boxsim" --pty --link "$demo/ports/COM3" >"$demo/serial-box.txt" &
pids+=($!)
if [ -n "$avr_box" ]; then
  "$top/build/tools/avrbox/tramilo-avrbox" --link "$demo/ports/COM4" "$top/build/firmware/tramilo_box.elf" \
    >"$demo/avr-box.txt" &
  pids+=($!)
fi
for _ in $(seq 100); do
  [ -s "$demo/tcp-box.txt" ] && [ -s "$demo/serial-box.txt" ] && { [ -z "$avr_box" ] || [ -s "$demo/avr-box.txt" ]; } && break
  sleep 0.05
done
echo "Network box: $(cat "$demo/tcp-box.txt")"
echo "Serial box:  $(cat "$demo/serial-box.txt") (port number 3)"
if [ -n "$avr_box" ]; then
  echo "Uno box:     $(cat "$demo/avr-box.txt") (port number 4, the firmware on a simulated Arduino Uno)"
fi

# A first demo run starts from a config.ini that points at the two boxes; later
# runs keep what the user saved.
if [ ! -f "$demo/config.ini" ]; then
  printf '[Serial]\r\nCOM=3\r\nBauds=250000\r\n\r\n[Network]\r\nIP=127.0.0.1\r\nPort=5005\r\n\r\n' >"$demo/config.ini"
fi

cd "$demo"
TRAMILO_PORT_DIR="$demo/ports" "$top/build/src/app/tramilo"
