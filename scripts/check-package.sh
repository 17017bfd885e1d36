#!/usr/bin/env bash
# Checks a Tramilo Debian package without installing it: its control fields,
# the files a desktop install needs, the dependencies, and that the programs
# start. Exits non-zero at the first fault, saying which.
#
#   scripts/check-package.sh [DEB]   (default: the one package in build-pkg/package)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

fail() {
  echo "check-package: FAILED: $*" >&2
  exit 1
}
pass() { echo "  ok  $*"; }

deb=${1:-}
if [ -z "$deb" ]; then
  shopt -s nullglob
  found=("$top"/build-pkg/package/tramilo_*.deb)
  shopt -u nullglob
  [ ${#found[@]} -eq 1 ] || fail "no package given and not exactly one in build-pkg/package; run scripts/package.sh first"
  deb=${found[0]}
fi
[ -f "$deb" ] || fail "$deb: no such file"
for tool in dpkg dpkg-deb dpkg-shlibdeps gzip od; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs dpkg-dev)"
done
echo "Checking $deb"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tramilo-check-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root

# --- Control fields -----------------------------------------------------------
dpkg -I "$deb" >"$scratch/info" || fail "dpkg -I cannot read $deb"
field() { dpkg -f "$deb" "$1"; }
[ "$(field Package)" = tramilo ] || fail "Package is '$(field Package)', not tramilo"
project_version=$(sed -n 's/^project(Tramilo VERSION \([0-9][0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ "$(field Version)" = "$project_version" ] || fail "Version is '$(field Version)', project() says $project_version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 2 ] || fail "Description has no long text under its summary"
pass "control: tramilo $project_version, $(field Architecture), maintainer and description"

# --- Files ----------------------------------------------------------------------
dpkg -x "$deb" "$root" || fail "dpkg -x cannot unpack $deb"
dpkg -c "$deb" | awk '{print $NF}' >"$scratch/contents"

binaries=(tramilo tramilo-boxsim tramilo-record tramilo-fit)
for b in "${binaries[@]}"; do
  if [ ! -f "$root/usr/bin/$b" ] || [ ! -x "$root/usr/bin/$b" ]; then fail "usr/bin/$b is missing or not executable"; fi
done
for file in "$root"/usr/bin/*; do
  case ${file##*/} in
    tramilo | tramilo-boxsim | tramilo-record | tramilo-fit) ;;
    *) fail "usr/bin holds more than the four programs: ${file##*/}" ;;
  esac
done
leaked=$(grep -E '(_test|bench|fuzz|render-icons)' "$scratch/contents" || true)
[ -z "$leaked" ] || fail "test, benchmark or build files are packed: $leaked"
pass "usr/bin: ${binaries[*]}, and no test, benchmark or fuzz target"

desktop=$root/usr/share/applications/tramilo.desktop
[ -f "$desktop" ] || fail "usr/share/applications/tramilo.desktop is missing"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" >"$scratch/validate" 2>&1 || { cat "$scratch/validate" >&2; fail "desktop-file-validate rejects tramilo.desktop"; }
  if grep -E ': (error|warning):' "$scratch/validate" >&2; then fail "desktop-file-validate warns about tramilo.desktop"; fi
  validated=", validated"
else
  echo "  --  desktop-file-validate is missing (desktop-file-utils); the entry is only read" >&2
  validated=""
fi
entry() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
for key in Name 'Name\[fr\]' Comment 'Comment\[fr\]'; do
  [ -n "$(entry "$key")" ] || fail "tramilo.desktop has no ${key//\\/} entry"
done
[ "$(entry Icon)" = tramilo ] || fail "tramilo.desktop: Icon is '$(entry Icon)', not tramilo"
exec_line=$(entry Exec)
[ -x "$root/usr/bin/${exec_line%% *}" ] || fail "tramilo.desktop: Exec '$exec_line' names no packed program"
[[ " $exec_line " == *" --home-folder "* ]] || fail "tramilo.desktop: Exec '$exec_line' does not start in the user's folder (--home-folder)"
for category in Science Education; do
  [[ ";$(entry Categories);" == *";$category;"* ]] || fail "tramilo.desktop: Categories '$(entry Categories)' lacks $category"
done
pass "tramilo.desktop$validated: French and English name and comment, Exec=$exec_line, Icon=tramilo"

icons=$root/usr/share/icons/hicolor
cmp -s "$icons/scalable/apps/tramilo.svg" "$top/res/icons/tramilo.svg" || fail "hicolor/scalable/apps/tramilo.svg is missing or is not res/icons/tramilo.svg"
for size in 16 22 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/tramilo.png
  [ -f "$png" ] || fail "hicolor/${size}x${size}/apps/tramilo.png is missing"
  # The signature, then the IHDR chunk's width and height, big-endian.
  read -r -a head <<<"$(od -An -tu1 -w24 -N24 "$png")"
  [ "${head[*]:0:8}" = "137 80 78 71 13 10 26 10" ] || fail "$png is no PNG"
  width=$(((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19]))
  height=$(((head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23]))
  if [ "$width" -ne "$size" ] || [ "$height" -ne "$size" ]; then fail "$png is ${width}x${height}, not ${size}x${size}"; fi
done
pass "hicolor icon: scalable SVG and PNGs of 16 to 256 pixels, each its size"

# The user guide, as the program shows it on F1.
guide=$root/usr/share/doc/tramilo/guide.html
cmp -s "$guide" "$top/res/guide/guide.html" || fail "usr/share/doc/tramilo/guide.html is missing or is not res/guide/guide.html"
pass "user guide: usr/share/doc/tramilo/guide.html"

# Each tool's manual page must document every option its --help lists.
man_dir=$root/usr/share/man/man1
for b in "${binaries[@]}"; do
  page=$man_dir/$b.1.gz
  [ -f "$page" ] || fail "usr/share/man/man1/$b.1.gz is missing"
  gzip -dc "$page" >"$scratch/$b.1" || fail "$page is no gzip file"
  grep -q "^\.TH ${b^^} 1 " "$scratch/$b.1" || fail "$b.1.gz has no .TH line for $b in section 1"
  if command -v groff >/dev/null; then
    groff -man -Tutf8 -ww -z "$scratch/$b.1" 2>"$scratch/groff" || fail "groff cannot format $b.1"
    [ ! -s "$scratch/groff" ] || { cat "$scratch/groff" >&2; fail "groff warns about $b.1"; }
  fi
done
pass "manual pages: ${binaries[*]} (section 1, formatted without warnings)"

# --- Dependencies ---------------------------------------------------------------
depends=$(field Depends)
names() { sed -e 's/[,|]/\n/g' | sed -e 's/(.*//' -e 's/^ *//' -e 's/ *$//' -e 's/:.*//' | grep -v '^$' | sort -u; }
printf '%s\n' "$depends" | names >"$scratch/depends"
grep -qxF libqt6widgets6 "$scratch/depends" || fail "Depends lacks libqt6widgets6: $depends"
# What dpkg-shlibdeps finds for the packed binaries here must all be declared.
mkdir -p "$scratch/shlibs/debian"
: >"$scratch/shlibs/debian/control"
(cd "$scratch/shlibs" && dpkg-shlibdeps -O "${binaries[@]/#/-e$root/usr/bin/}" 2>"$scratch/shlibdeps.err") \
  >"$scratch/shlibdeps" || { cat "$scratch/shlibdeps.err" >&2; fail "dpkg-shlibdeps fails on the packed binaries"; }
sed -n 's/^shlibs:Depends=//p' "$scratch/shlibdeps" | names >"$scratch/needed"
[ -s "$scratch/needed" ] || fail "dpkg-shlibdeps found no dependency at all"
missing=$(comm -23 "$scratch/needed" "$scratch/depends" | tr '\n' ' ')
[ -z "$missing" ] || fail "Depends lacks $missing(it says: $depends)"
# Qt loads the SVG icon engine as a plugin, out of the linker's sight.
svg_owner=$(dpkg -S '*/qt6/plugins/iconengines/libqsvgicon.so' 2>/dev/null | sed -n '1s/:.*//p')
[ -n "$svg_owner" ] || fail "no installed package holds Qt 6's SVG icon engine"
grep -qxF "$svg_owner" "$scratch/depends" || fail "Depends lacks $svg_owner, which draws the icons: $depends"
# And reads its French texts from translation files.
fr_owner=$(dpkg -S '*/qt6/translations/qtbase_fr.qm' 2>/dev/null | sed -n '1s/:.*//p')
[ -n "$fr_owner" ] || fail "no installed package holds Qt 6's French translations (qtbase_fr.qm)"
grep -qxF "$fr_owner" "$scratch/depends" || fail "Depends lacks $fr_owner, which puts Qt's own texts in French: $depends"
# The model fits need GSL and muparser at run time: named here so that a
# static build, or a binary that stops linking them, is noticed.
for lib in libgsl.so.27 libmuparser.so.2; do
  lib_owner=$(dpkg -S "*/$lib" 2>/dev/null | sed -n '1s/:.*//p')
  [ -n "$lib_owner" ] || fail "no installed package holds $lib"
  grep -qxF "$lib_owner" "$scratch/depends" || fail "Depends lacks $lib_owner, which tramilo-fit and the model fits need: $depends"
done
pass "Depends: $depends"

# --- The programs start -----------------------------------------------------------
run() {  # run NAME COMMAND...: exit status 0 and some output, within 20 s
  local name=$1
  shift
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen timeout 20 "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" -eq 0 ] || { cat "$scratch/out" "$scratch/err" >&2; fail "$name exits with status $status"; }
}
run "tramilo-boxsim --help" "$root/usr/bin/tramilo-boxsim" --help
grep -q '^Usage: tramilo-boxsim' "$scratch/out" || fail "tramilo-boxsim --help prints no usage"
run "tramilo-record --help" "$root/usr/bin/tramilo-record" --help
grep -q '^usage: tramilo-record' "$scratch/out" || fail "tramilo-record --help prints no usage"
run "tramilo-fit --help" "$root/usr/bin/tramilo-fit" --help
grep -q '^usage: tramilo-fit' "$scratch/out" || fail "tramilo-fit --help prints no usage"
run "tramilo --version" "$root/usr/bin/tramilo" --version
[ "$(cat "$scratch/out")" = "Tramilo $project_version" ] || fail "tramilo --version prints '$(cat "$scratch/out")'"
run "tramilo --help" "$root/usr/bin/tramilo" --help
grep -q -- '--home-folder' "$scratch/out" || fail "tramilo --help does not list --home-folder"

# Every option of the tools' --help has its entry in the manual page (written
# \-\-name in troff).
for b in tramilo-boxsim tramilo-record tramilo-fit; do
  run "$b --help" "$root/usr/bin/$b" --help
  while read -r option; do
    grep -qF -- "${option//-/\\-}" "$scratch/$b.1" || fail "$b.1 does not document $option"
  done < <(grep -oE -- '--[a-z][a-z-]*' "$scratch/out" | sort -u)
done
pass "tramilo-boxsim, tramilo-record and tramilo-fit --help, tramilo --version and --help; the pages cover every option"

echo "check-package: $(basename "$deb") passed"
