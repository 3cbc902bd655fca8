#!/usr/bin/env bash
# Starts the archive stand-in on a loopback port, then `tarvella --viewer` on
# the archive source (TARVELLA_TIMING_SOURCE=archive, archive_url at the
# stand-in) for the Miami 2025 sprint, waits until the ready file holds
# "ready", presses Escape and expects exit status 0. A second start must find
# everything in the download cache (no request reaches the stand-in).
set -u
exe="$1"
server_exe="$2"
static_dir="$3"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require_display xdotool
if [ ! -d "$static_dir" ]; then
  echo "SKIP: recorded archive data not found under $static_dir"; exit 77
fi

work=$(mktemp -d)
server_pid=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/.config/tarvella"

"$server_exe" "$static_dir" "$work/port" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 300); do
  [ -f "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "archive stand-in ended"; cat "$work/server.log"; exit 1; }
  sleep 0.1
done
port=$(cat "$work/port")
printf '{\n  "archive_url": "http://127.0.0.1:%s/static/"\n}\n' "$port" >"$work/home/.config/tarvella/settings.json"

run_viewer() {  # $1: log file
  local ready="$work/ready"
  rm -f "$ready"
  (cd "$work" && HOME="$work/home" TARVELLA_TIMING_SOURCE=archive QT_QPA_PLATFORM=xcb \
    exec "$exe" --viewer --year 2025 --round 6 --sprint --ready-file "$ready") >"$1" 2>&1 &
  pid=$!
  e2e_wait_until_ready "$pid" "$ready" "$1"
  sleep 1
  e2e_activate_window "$pid"
  e2e_escape_and_expect_success "$pid" "$1"
  pid=""
}

run_viewer "$work/first.log"
grep -q "Downloaded CarData.z.jsonStream" "$work/first.log" || { echo "no download progress line"; cat "$work/first.log"; exit 1; }

# Second start: the download cache serves every file; the stand-in is gone.
kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; server_pid=""
rm -rf "$work/computed_data"
run_viewer "$work/second.log"
if grep -q "Downloaded" "$work/second.log"; then
  echo "second start downloaded again"; cat "$work/second.log"; exit 1
fi
echo "archive viewer reached ready twice, the second time offline"
exit 0
