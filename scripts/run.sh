#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tramilo with the bundled box
# simulator on 127.0.0.1, so no hardware is needed.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target tramilo-boxsim tramilo-record

sim_out=$(mktemp)
"$top/build/tools/boxsim/tramilo-boxsim" --port 0 >"$sim_out" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -f "$sim_out"' EXIT
for _ in $(seq 100); do [ -s "$sim_out" ] && break; sleep 0.05; done
read -r _ host port <"$sim_out"
echo "Box simulator on $host:$port"

# Until the main window exists, the recorder shows the stream: 10 s of both
# channels, converted with the default channel settings.
out="$top/tramilo-demo.csv"
"$top/build/tools/record/tramilo-record" --tcp "$host:$port" --seconds "${TRAMILO_DEMO_SECONDS:-10}" -o "$out"
echo "Recorded $(($(wc -l <"$out") - 1)) samples into $out:"
head -n 5 "$out"
