#!/usr/bin/env bash
# Starts `tarvella --viewer --ready-file F` on the demo source, waits until F
# holds exactly "ready", takes a screenshot, presses Space and Escape, and
# expects the process to exit 0.
set -u
exe="$1"
artifacts="$2"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require_display xdotool import

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$artifacts" "$work/home"
ready="$work/ready"

cd "$work"
HOME="$work/home" TARVELLA_TIMING_SOURCE=demo QT_QPA_PLATFORM=xcb \
  "$exe" --viewer --year 2024 --round 3 --ready-file "$ready" >"$work/out.log" 2>&1 &
pid=$!

e2e_wait_until_ready "$pid" "$ready" "$work/out.log"

sleep 2  # let a few frames play
import -window root "$artifacts/race_window.png" || echo "note: screenshot failed"

e2e_activate_window "$pid"
xdotool key --clearmodifiers space
sleep 0.5
kill -0 "$pid" 2>/dev/null || { echo "viewer died after Space"; cat "$work/out.log"; exit 1; }
e2e_escape_and_expect_success "$pid" "$work/out.log"
grep -q "Loaded session" "$work/out.log" || { echo "missing start-up lines"; cat "$work/out.log"; exit 1; }
exit 0
