#!/usr/bin/env bash
# Builds the Debian package of Tramilo and prints its path on the last line.
#
#   scripts/package.sh             Release build in build-pkg, without the tests
#                                  and benchmarks, then the package
#   scripts/package.sh BUILD_DIR   packs an already configured build folder as
#                                  it is (build/ after scripts/test.sh, say), so
#                                  nothing is compiled twice
#
# The package lands in BUILD_DIR/package; scripts/check-package.sh checks it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$top/scripts/install-deps.sh"

if [ $# -ge 1 ]; then
  [ -f "$1/CMakeCache.txt" ] || { echo "package.sh: $1 is no configured build folder" >&2; exit 1; }
  dir=$(cd "$1" && pwd)
  cache() { sed -n "s/^$1:[A-Z]*=//p" "$dir/CMakeCache.txt"; }
  if [ -n "$(cache TRAMILO_SANITIZE)" ]; then
    echo "package.sh: $dir is built with sanitizers; pack a plain build" >&2
    exit 1
  fi
  if [ "$(cache TRAMILO_BUILD_GUI)" = OFF ]; then
    echo "package.sh: $dir is built without the windows; pack a build with TRAMILO_BUILD_GUI=ON" >&2
    exit 1
  fi
else
  dir=$top/build-pkg
  cmake -S "$top" -B "$dir" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DTRAMILO_BUILD_TESTS=OFF -DTRAMILO_BUILD_BENCH=OFF -DTRAMILO_BUILD_FUZZ=OFF >/dev/null
fi

cmake --build "$dir" -j "$(nproc)"

out=$dir/package
mkdir -p "$out"
rm -f "$out"/tramilo_*.deb
if ! (cd "$dir" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
  cat "$out/cpack.log" >&2
  echo "package.sh: cpack failed" >&2
  exit 1
fi
shopt -s nullglob
debs=("$out"/tramilo_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  cat "$out/cpack.log" >&2
  echo "package.sh: cpack made no tramilo_*.deb in $out" >&2
  exit 1
fi
echo "${debs[0]}"
