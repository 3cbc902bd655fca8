#!/usr/bin/env bash
# The terminal picker end to end: `tarvella --cli` in a tmux pane, driven with
# keys through its four menus, checked for its colours (captured with escape
# sequences), the viewer's command line (a stand-in viewer records it) and the
# terminal mode after Escape, Ctrl-C and SIGTERM. Then the numbered prompts
# with piped input. Usage: cli_picker_e2e.sh TARVELLA FAKE_VIEWER
set -u
exe=$(realpath "$1")
fake_viewer=$(realpath "$2")

command -v tmux >/dev/null || { echo "SKIP: tmux not installed"; exit 77; }

work=$(mktemp -d)
socket=""
runs=0
trap '[ -n "$socket" ] && tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/home"
export HOME="$work/home" TARVELLA_TIMING_SOURCE=demo TARVELLA_VIEWER_EXECUTABLE="$fake_viewer"
export FAKE_VIEWER_ARGS="$work/args"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

pane() { tmux -L "$socket" capture-pane -p -t picker "$@" 2>/dev/null; }
# Waits until the pane shows `text` (up to 30 s).
wait_for() {
  for _ in $(seq 1 300); do
    pane | grep -qF -- "$1" && return 0
    [ -s "$work/status" ] && break  # the picker has ended
    sleep 0.1
  done
  echo "--- pane while waiting for '$1':"; pane; return 1
}
# Starts the picker in a fresh pane running a shell script that records the
# terminal mode before and after, and the exit status.
start_picker() {
  rm -f "$work/args" "$work/before" "$work/after" "$work/status" "$work/pid"
  # A server of its own per run: a server that is still shutting down cannot
  # take a new session.
  [ -n "$socket" ] && tmux -L "$socket" kill-server 2>/dev/null
  runs=$((runs + 1))
  socket="tarvella-cli-test-$$-$runs"
  cat >"$work/run.sh" <<SCRIPT
cd "$work"
stty -g > before
sh -c 'echo \$\$ > pid; exec "$exe" --cli'
echo \$? > status
stty -g > after
sleep 600
SCRIPT
  tmux -L "$socket" -f /dev/null new-session -d -s picker -x 100 -y 40 "bash --norc --noprofile $work/run.sh"
  wait_for "Choose a year" || return 1
}
wait_for_file() {
  for _ in $(seq 1 300); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}
expect_restored() {
  wait_for_file "$work/after" || { fail "$1: the picker did not end"; return; }
  cmp -s "$work/before" "$work/after" || fail "$1: terminal mode not restored ($(cat "$work/before") vs $(cat "$work/after"))"
}
red=$'\e[1m\e[38;2;225;6;0m'
green=$'\e[1m\e[38;2;100;235;52m'

# The first sprint weekend of 2024 on the demo calendar, found through the
# numbered prompts (its session list starts with "Sprint Qualifying").
sprint_round=""
for k in $(seq 1 24); do
  if printf '2\n%s\n' "$k" | "$exe" --cli 2>/dev/null | grep -q '1) Sprint Qualifying'; then
    sprint_round=$k
    break
  fi
done
[ -n "$sprint_round" ] || { echo "FAIL: no sprint weekend in 2024"; exit 1; }
round_downs=$(for _ in $(seq 2 "$sprint_round"); do printf 'Down '; done)

# --- Four menus: 2024, the sprint weekend, Sprint, HUD "No" ---
if start_picker; then
  pane -e | grep -qF "${red}» 2025" || fail "pointer and highlighted season not in bold #e10600"
  tmux -L "$socket" send-keys -t picker Down Enter
  wait_for "Choose a round" || fail "no round menu"
  pane -e | grep -qF "${green}2024" || fail "answered season not in bold #64eb34"
  # shellcheck disable=SC2086
  tmux -L "$socket" send-keys -t picker $round_downs Enter
  wait_for "Choose a session" || fail "no session menu"
  sessions=$(pane | sed -n '/Choose a session/,$p' | grep -E '^ (» |  )[^ ]' | sed -E 's/^ (» |  )//')
  expected_sessions=$'Sprint Qualifying\nSprint\nQualifying\nRace'
  [ "$sessions" = "$expected_sessions" ] || fail "sprint weekend sessions: got '$sessions'"
  tmux -L "$socket" send-keys -t picker Down Enter
  wait_for "HUD?" || fail "no HUD menu"
  tmux -L "$socket" send-keys -t picker Down Enter
  wait_for_file "$work/status" || fail "picker did not end after the viewer"
  expected=$'--viewer\n--year\n2024\n--round\n'"$sprint_round"$'\n--sprint\n--no-hud'
  [ "$(cat "$work/args" 2>/dev/null)" = "$expected" ] || fail "viewer command line: '$(cat "$work/args" 2>/dev/null)'"
  [ "$(cat "$work/status")" = 0 ] || fail "status after the viewer: $(cat "$work/status")"
  expect_restored "after the viewer"
else
  fail "picker did not start"
fi

# --- Escape on the first menu, Ctrl-C on the round menu, SIGTERM ---
for way in Escape C-c SIGTERM; do
  start_picker || { fail "$way: picker did not start"; continue; }
  case "$way" in
    Escape) tmux -L "$socket" send-keys -t picker Escape ;;
    C-c)
      tmux -L "$socket" send-keys -t picker Enter
      wait_for "Choose a round" || fail "no round menu"
      tmux -L "$socket" send-keys -t picker C-c ;;
    SIGTERM) kill -TERM "$(cat "$work/pid")" ;;
  esac
  wait_for_file "$work/status" || { fail "$way: picker still running"; continue; }
  if [ "$way" = SIGTERM ]; then
    [ "$(cat "$work/status")" = 143 ] || fail "$way: status $(cat "$work/status")"
  else
    [ "$(cat "$work/status")" = 0 ] || fail "$way: status $(cat "$work/status")"
  fi
  [ ! -e "$work/args" ] || fail "$way: a viewer was started"
  expect_restored "$way"
done
tmux -L "$socket" kill-server 2>/dev/null

# --- Numbered prompts from a pipe ---
rm -f "$work/args"
out=$(printf '3\n1\nRace\n1\n' | "$exe" --cli 2>&1)
status=$?
[ "$status" = 0 ] || fail "piped: status $status"
expected=$'--viewer\n--year\n2023\n--round\n1'
[ "$(cat "$work/args" 2>/dev/null)" = "$expected" ] || fail "piped: viewer command line '$(cat "$work/args" 2>/dev/null)'"
case "$out" in *$'\e'*) fail "piped: escape sequences in the output" ;; esac

rm -f "$work/args"
out=$(printf '2\nnot a number\n' | "$exe" --cli 2>&1)
status=$?
[ "$status" = 0 ] || fail "end of input: status $status"
[ ! -e "$work/args" ] || fail "end of input: a viewer was started"
grep -qF "Please enter a number from 1 to" <<<"$out" || fail "piped: no retry prompt for a bad answer"

[ "$failures" -eq 0 ] && echo "terminal picker: all checks passed"
exit $((failures > 0))
