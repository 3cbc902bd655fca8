#!/usr/bin/env bash
# The desktop picker end to end: `tarvella` with no arguments on the demo
# source, driven with xdotool by keyboard: season 2024, a weekend without a
# sprint, Race. The picker starts the real viewer, whose window must come up;
# the picker's busy dialog closes and its ready file is gone. A screenshot of the picker goes to
# the artifacts folder. Usage: desktop_picker_e2e.sh TARVELLA ARTIFACTS
set -u
exe=$(realpath "$1")
artifacts="$2"

if [ -z "${DISPLAY:-}" ]; then
  echo "SKIP: no X display (run under xvfb-run)"
  exit 77
fi
for tool in xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

work=$(mktemp -d)
viewer=""
cleanup() {
  kill "$pid" 2>/dev/null
  [ -n "$viewer" ] && kill "$viewer" 2>/dev/null
  sleep 0.5
  kill -9 "$pid" 2>/dev/null
  [ -n "$viewer" ] && kill -9 "$viewer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$artifacts" "$work/home" "$work/tmp"
cd "$work"
HOME="$work/home" TMPDIR="$work/tmp" TARVELLA_TIMING_SOURCE=demo QT_QPA_PLATFORM=xcb \
  "$exe" >"$work/out.log" 2>&1 &
pid=$!

fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/desktop_picker_failure.png" 2>/dev/null
  echo "--- picker and viewer output:"; cat "$work/out.log"; exit 1
}
# Waits up to $2 tenths of a second for a visible window whose name matches $1.
find_window() {
  for _ in $(seq 1 "$2"); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# A 2024 weekend without a sprint on the demo calendar, found through the
# terminal picker's numbered prompts (its sessions are "Qualifying", "Race").
plain_round=""
for k in $(seq 1 24); do
  if printf '2\n%s\n' "$k" | HOME="$work/home" TARVELLA_TIMING_SOURCE=demo "$exe" --cli 2>/dev/null |
      grep -q '1) Qualifying'; then
    plain_round=$k
    break
  fi
done
[ -n "$plain_round" ] || fail "no 2024 weekend without a sprint"

picker=$(find_window "Tarvella - Session Selection" 300) || fail "no picker window"
# Keys queue up in order; only the schedule loads run on their own, so wait
# generously for them (the machine may be busy).
sleep 3  # the 2025 schedule loads
xdotool mousemove 500 400
xdotool windowfocus --sync "$picker"
# Focus starts on the season combo: Up picks 2024.
xdotool key Up
sleep 4  # the 2024 schedule loads
# Tab into the list; Home, then down to that weekend; Enter shows its sessions.
# shellcheck disable=SC2046
xdotool key Tab Home $(for _ in $(seq 2 "$plain_round"); do printf 'Down '; done) Return
sleep 1
import -window "$picker" "$artifacts/desktop_picker.png" || echo "note: screenshot failed"
# A weekend without a sprint: Qualifying, Race. Tab twice reaches Race.
xdotool key Tab Tab space

race=$(find_window " - Race" 1200) || fail "no race window came up"
viewer=$(xdotool getwindowpid "$race" 2>/dev/null)
echo "race window $race (viewer process ${viewer:-unknown})"
# The busy dialog closes within a poll or two of the ready file.
for _ in $(seq 1 50); do
  xdotool search --onlyvisible --name "^Loading$" >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name "^Loading$" >/dev/null 2>&1 && fail "busy dialog still open"
ls "$work/tmp" | grep -q '^f1_ready_' && fail "ready file left behind: $(ls "$work/tmp")"
grep -q "Loading F1 2024 Round $plain_round Session 'R'" "$work/out.log" ||
  fail "viewer did not load 2024 round $plain_round"
kill -0 "$pid" 2>/dev/null || fail "picker ended"

# Close the viewer; the picker stays open.
xdotool windowfocus --sync "$race" 2>/dev/null
xdotool key --clearmodifiers Escape
for _ in $(seq 1 100); do
  xdotool search --onlyvisible --name " - Race" >/dev/null 2>&1 || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null || fail "picker ended with the viewer"
echo "desktop picker: race window became ready"
exit 0
