# Steps every end-to-end script shares: the real viewer in a real window, so
# an X display and xdotool are needed. Source it; each function ends the
# script (status 1, with the viewer's log) when its check fails.

# Skips the test (status 77) without a display or one of the named tools.
e2e_require_display() {
  if [ -z "${DISPLAY:-}" ]; then
    echo "SKIP: no X display (run under xvfb-run)"
    exit 77
  fi
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
  done
}

# Waits up to 120 s until READY holds exactly "ready"; fails when the viewer
# ends first. Usage: e2e_wait_until_ready PID READY LOG
e2e_wait_until_ready() {
  local pid=$1 ready=$2 log=$3
  for _ in $(seq 1 1200); do
    [ -f "$ready" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "viewer ended before it was ready"; cat "$log"; exit 1; }
    sleep 0.1
  done
  if [ "$(cat "$ready" 2>/dev/null)" != "ready" ]; then
    echo "ready file missing or wrong: '$(cat "$ready" 2>/dev/null)'"; cat "$log"; exit 1
  fi
}

# Brings the viewer's window to the front and leaves its id in e2e_window.
# Usage: e2e_activate_window PID
e2e_activate_window() {
  e2e_window=$(xdotool search --sync --onlyvisible --pid "$1" 2>/dev/null | head -n 1)
  [ -n "$e2e_window" ] && xdotool windowactivate --sync "$e2e_window" 2>/dev/null
  return 0
}

# Presses Escape and expects the viewer to end with status 0 within 10 s.
# Usage: e2e_escape_and_expect_success PID LOG
e2e_escape_and_expect_success() {
  local pid=$1 log=$2 status
  xdotool key --clearmodifiers Escape
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "viewer still running after Escape"; cat "$log"; exit 1
  fi
  wait "$pid"
  status=$?
  echo "viewer exited with status $status"
  [ "$status" -eq 0 ] || { cat "$log"; exit 1; }
}
