#!/usr/bin/env bash
# scripts/check-packages must name a package that the build reads but the list
# lacks. Here the list lacks the Qt OpenGL development package, which
# qt6-base-dev only recommends.
# Usage: check_packages_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
command -v dpkg >/dev/null && command -v apt-cache >/dev/null || { echo "no dpkg/apt-cache here"; exit 77; }

list=$(mktemp)
trap 'rm -f "$list"' EXIT
grep -vx 'libqt6opengl6-dev' "$source_dir/scripts/packages" >"$list"

out=$("$source_dir/scripts/check-packages" --build-dir "$build_dir" --packages "$list")
status=$?
echo "$out"
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
echo "$out" | grep -q '^  libqt6opengl6-dev (for example /usr/' || { echo "libqt6opengl6-dev not named"; exit 1; }
# Nothing else is missing: the rest of the list covers the build.
[ "$(echo "$out" | grep -c '^  ')" -eq 1 ] || { echo "other packages named as well"; exit 1; }
