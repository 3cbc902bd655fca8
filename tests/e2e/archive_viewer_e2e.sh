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

if [ -z "${DISPLAY:-}" ]; then
  echo "SKIP: no X display (run under xvfb-run)"; exit 77
fi
if [ ! -d "$static_dir" ]; then
  echo "SKIP: recorded archive data not found under $static_dir"; exit 77
fi
command -v xdotool >/dev/null || { echo "SKIP: xdotool not installed"; exit 77; }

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
  for _ in $(seq 1 1200); do
    [ -f "$ready" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "viewer ended before it was ready"; cat "$1"; exit 1; }
    sleep 0.1
  done
  if [ "$(cat "$ready" 2>/dev/null)" != "ready" ]; then
    echo "ready file missing or wrong"; cat "$1"; exit 1
  fi
  sleep 1
  win=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$win" ] && xdotool windowactivate --sync "$win" 2>/dev/null
  xdotool key --clearmodifiers Escape
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "viewer still running after Escape"; cat "$1"; exit 1
  fi
  wait "$pid"
  local status=$?
  pid=""
  [ "$status" -eq 0 ] || { echo "viewer exited with status $status"; cat "$1"; exit 1; }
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
