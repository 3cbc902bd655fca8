#!/usr/bin/env bash
# Starts a loopback OpenF1 serving a made-up three-car race, points the
# openf1_url setting at it, runs `tarvella --viewer` on the openf1 source
# until the ready file holds "ready", then presses Escape and expects exit 0.
set -u
exe="$1"
server="$2"

if [ -z "${DISPLAY:-}" ]; then
  echo "SKIP: no X display (run under xvfb-run)"
  exit 77
fi
command -v xdotool >/dev/null || { echo "SKIP: xdotool not installed"; exit 77; }

work=$(mktemp -d)
pid=""
server_pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/.config/tarvella"
ready="$work/ready"

"$server" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  grep -q '^port ' "$work/server.out" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's/^port //p' "$work/server.out")
[ -n "$port" ] || { echo "the loopback server did not start"; cat "$work/server.out"; exit 1; }
printf '{"openf1_url": "http://127.0.0.1:%s/v1/"}\n' "$port" >"$work/home/.config/tarvella/settings.json"

cd "$work"
HOME="$work/home" TARVELLA_TIMING_SOURCE=openf1 QT_QPA_PLATFORM=xcb \
  "$exe" --viewer --year 2024 --round 1 --ready-file "$ready" >"$work/out.log" 2>&1 &
pid=$!

for _ in $(seq 1 1200); do
  [ -f "$ready" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "viewer ended before it was ready"; cat "$work/out.log"; exit 1; }
  sleep 0.1
done
if [ "$(cat "$ready" 2>/dev/null)" != "ready" ]; then
  echo "ready file missing or wrong: '$(cat "$ready" 2>/dev/null)'"; cat "$work/out.log"; exit 1
fi
grep -q "OpenF1: 15 of 15 requests" "$work/out.log" || { echo "no progress line"; cat "$work/out.log"; exit 1; }

win=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
[ -n "$win" ] && xdotool windowactivate --sync "$win" 2>/dev/null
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
pid=""
echo "viewer exited with status $status"
[ "$status" -eq 0 ] || { cat "$work/out.log"; exit 1; }
exit 0
