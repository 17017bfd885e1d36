#!/usr/bin/env bash
# Checks that every source under SRC includes only its own folder and the
# folders its library may use, and that Qt appears under ui/ alone, FFTW under
# analysis/ alone and libudev under platform/ alone. The table mirrors the
# DEPENDS of each folder's CMakeLists.txt.
set -euo pipefail
src=${1:?usage: check-layers.sh SRC-FOLDER}
cd "$src"

declare -A allowed=(
  [protocol]="protocol"
  [platform]="platform protocol"
  [settings]="settings platform protocol"
  [acquisition]="acquisition protocol platform settings"
  [record]="record protocol platform settings"
  [analysis]="analysis record settings protocol"
  [live]="live acquisition analysis platform protocol record settings"
  [viewer]="viewer analysis record settings protocol platform"
  [ui/common]="ui/common settings"
  [ui/settings]="ui/settings ui/common settings"
  [ui/link]="ui/link ui/common acquisition platform protocol settings"
  [ui/processing]="ui/processing ui/common analysis protocol record settings"
  [ui/viewer]="ui/viewer ui/common ui/processing viewer analysis protocol record settings"
  [ui/main]="ui/main ui/common ui/link ui/processing ui/viewer ui/settings acquisition analysis live platform protocol record settings"
  [app]="app ui/main"
)

# Shell matching only inside the loops: a process per include made the check
# take as long as building a test.
include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"]'
status=0
while IFS= read -r file; do
  folder=${file%/*}
  folder=${folder#./}
  if [ -z "${allowed[$folder]+x}" ]; then
    echo "$file: folder '$folder' is not a known layer"
    status=1
    continue
  fi
  while IFS= read -r line; do
    [[ $line =~ $include_pattern ]] || continue
    target=${BASH_REMATCH[1]}
    case "$target" in
      libudev.h)
        # The device manager is read behind DeviceCatalog, in platform/ alone.
        [ "$folder" = platform ] || { echo "$file: libudev outside platform/"; status=1; }
        continue ;;
      ui_*.h | *.moc | moc_*.cpp) header_folder=qt ;;
      */*) header_folder=${target%/*} ;;
      Q* | qcustomplot.h | gif_lib.h) header_folder=qt ;;
      # FFTW is numerics, so the numerics layer may use it; the windows ask
      # analysis/ for spectra instead of planning transforms of their own.
      fftw3.h) header_folder=fftw ;;
      *) continue ;;  # the standard library and the system
    esac
    if [ "$header_folder" = qt ]; then
      case "$folder" in ui/*) ;; *) echo "$file: Qt outside ui/: $target"; status=1 ;; esac
      continue
    fi
    if [ "$header_folder" = fftw ]; then
      [ "$folder" = analysis ] || { echo "$file: FFTW outside analysis/: $target"; status=1; }
      continue
    fi
    [ -d "$header_folder" ] || continue  # a system header with a folder (sys/, netinet/…)
    ok=0
    for a in ${allowed[$folder]}; do [ "$a" = "$header_folder" ] && ok=1; done
    if [ "$ok" -eq 0 ]; then
      echo "$file: $folder may not include $target"
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find . -name '*.h' -o -name '*.cpp' | sort)

[ "$status" -eq 0 ] && echo "layers: every include points down"
exit "$status"
