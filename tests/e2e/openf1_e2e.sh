#!/usr/bin/env bash
# Starts a loopback OpenF1 serving a made-up three-car race, points the
# openf1_url setting at it, runs `tarvella --viewer` on the openf1 source
# until the ready file holds "ready", then presses Escape and expects exit 0.
set -u
exe="$1"
server="$2"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require_display xdotool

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

e2e_wait_until_ready "$pid" "$ready" "$work/out.log"
grep -q "OpenF1: 15 of 15 requests" "$work/out.log" || { echo "no progress line"; cat "$work/out.log"; exit 1; }

e2e_activate_window "$pid"
e2e_escape_and_expect_success "$pid" "$work/out.log"
pid=""
exit 0
