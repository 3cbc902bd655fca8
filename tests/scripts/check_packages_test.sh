#!/usr/bin/env bash
# scripts/check-packages must name a package that the build reads but the list
# lacks. Here the list lacks the nanoflann headers package, which no other
# package on the list pulls in (the Qt OpenGL one used to serve, until the web
# engine's development package came to depend on it).
# Usage: check_packages_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
command -v dpkg >/dev/null && command -v apt-cache >/dev/null || { echo "no dpkg/apt-cache here"; exit 77; }

list=$(mktemp)
trap 'rm -f "$list"' EXIT
grep -vx 'libnanoflann-dev' "$source_dir/scripts/packages" >"$list"

out=$("$source_dir/scripts/check-packages" --build-dir "$build_dir" --packages "$list")
status=$?
echo "$out"
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
echo "$out" | grep -q '^  libnanoflann-dev (for example /usr/' || { echo "libnanoflann-dev not named"; exit 1; }
# Nothing else is missing: the rest of the list covers the build.
[ "$(echo "$out" | grep -c '^  ')" -eq 1 ] || { echo "other packages named as well"; exit 1; }
