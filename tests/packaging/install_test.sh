#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere (so
# nothing can depend on where it was installed) and checks that the installed
# program
#  - draws the same frame as the build tree's program (it found its pictures),
#  - reads its pictures from the prefix (a picture folder removed there shows),
#  - writes computed data under $XDG_CACHE_HOME/tarvella, not where it was
#    started, while the build tree's program keeps writing beside it;
# and that the desktop files, icons, manual page and completion are in place.
# Usage: install_test.sh <build dir> <app id>
set -euo pipefail
build=$1
app_id=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/staged" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

for f in bin/tarvella lib/tarvella/libtarvella_media_ffmpeg.so \
         share/tarvella/images/tyres/0.0.png share/tarvella/resources/background.png \
         "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
         "share/icons/hicolor/scalable/apps/$app_id.svg" \
         "share/icons/hicolor/16x16/apps/$app_id.png" "share/icons/hicolor/512x512/apps/$app_id.png" \
         share/man/man1/tarvella.1.gz share/bash-completion/completions/tarvella; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done

export TARVELLA_TIMING_SOURCE=demo QT_QPA_PLATFORM=offscreen
frame_args=(--export-frame --year 2025 --round 12 --at LAP:5 --size 640x360)
mkdir -p "$work/installed_run" "$work/build_run" "$work/home" "$work/xdg"

# The installed program, started in an empty folder.
(cd "$work/installed_run" && HOME="$work/home" XDG_CACHE_HOME="$work/xdg" \
  "$prefix/bin/tarvella" "${frame_args[@]}" --output "$work/installed.png") >"$work/installed.log" 2>&1 ||
  { cat "$work/installed.log"; fail "installed --export-frame"; }
[ "$(head -c 8 "$work/installed.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "installed export is not a PNG"
[ -d "$work/xdg/tarvella/computed_data" ] && [ -n "$(ls -A "$work/xdg/tarvella/computed_data")" ] ||
  fail "installed run wrote no computed data under \$XDG_CACHE_HOME/tarvella"
[ -z "$(ls -A "$work/installed_run")" ] || fail "installed run left files where it started: $(ls -A "$work/installed_run")"

# The build tree's program: relative folders as always.
(cd "$work/build_run" && HOME="$work/home" XDG_CACHE_HOME="$work/xdg_unused" \
  "$build/app/tarvella" "${frame_args[@]}" --output "$work/build.png") >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "build-tree --export-frame"; }
[ -d "$work/build_run/computed_data" ] || fail "build-tree run wrote no computed_data/ beside it"
[ ! -e "$work/xdg_unused" ] || fail "build-tree run wrote under XDG_CACHE_HOME"
cmp -s "$work/installed.png" "$work/build.png" || fail "installed and build-tree frames differ"

# Without its tyre pictures the installed program draws another frame: it
# reads the prefix, not the source or build tree.
rm -r "$prefix/share/tarvella/images/tyres"
(cd "$work/installed_run" && HOME="$work/home" XDG_CACHE_HOME="$work/xdg" \
  "$prefix/bin/tarvella" "${frame_args[@]}" --output "$work/no_tyres.png") >"$work/no_tyres.log" 2>&1 ||
  { cat "$work/no_tyres.log"; fail "installed --export-frame without tyre pictures"; }
! cmp -s "$work/installed.png" "$work/no_tyres.png" || fail "tyre pictures came from outside the prefix"

echo "install test: $(find "$prefix" -type f | wc -l) files installed; frames match; folders as expected"
