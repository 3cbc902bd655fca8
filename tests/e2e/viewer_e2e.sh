#!/usr/bin/env bash
# Starts `tarvella --viewer --ready-file F` on the demo source, waits until F
# holds exactly "ready", takes a screenshot, presses Space and Escape, and
# expects the process to exit 0.
set -u
exe="$1"
artifacts="$2"

if [ -z "${DISPLAY:-}" ]; then
  echo "SKIP: no X display (run under xvfb-run)"
  exit 77
fi
for tool in xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$artifacts" "$work/home"
ready="$work/ready"

cd "$work"
HOME="$work/home" TARVELLA_TIMING_SOURCE=demo QT_QPA_PLATFORM=xcb \
  "$exe" --viewer --year 2024 --round 3 --ready-file "$ready" >"$work/out.log" 2>&1 &
pid=$!

for _ in $(seq 1 1200); do
  [ -f "$ready" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "viewer ended before it was ready"; cat "$work/out.log"; exit 1; }
  sleep 0.1
done
if [ "$(cat "$ready" 2>/dev/null)" != "ready" ]; then
  echo "ready file missing or wrong: '$(cat "$ready" 2>/dev/null)'"; cat "$work/out.log"; exit 1
fi

sleep 2  # let a few frames play
import -window root "$artifacts/race_window.png" || echo "note: screenshot failed"

win=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
[ -n "$win" ] && xdotool windowactivate --sync "$win" 2>/dev/null
xdotool key --clearmodifiers space
sleep 0.5
kill -0 "$pid" 2>/dev/null || { echo "viewer died after Space"; cat "$work/out.log"; exit 1; }
xdotool key --clearmodifiers Escape

for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "viewer still running after Escape"; cat "$work/out.log"; exit 1
fi
wait "$pid"
status=$?
echo "viewer exited with status $status"
[ "$status" -eq 0 ] || { cat "$work/out.log"; exit 1; }
grep -q "Loaded session" "$work/out.log" || { echo "missing start-up lines"; cat "$work/out.log"; exit 1; }
exit 0
