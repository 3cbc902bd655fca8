#!/usr/bin/env bash
# Starts `tarvella --viewer --qualifying --ready-file F` on the demo source,
# waits for "ready", clicks the second driver in the results list and then Q1
# in the segment chooser, and checks from the screen's pixels that the lap's
# charts appeared and grow while it plays. Then Escape must end the process
# with status 0. Leaves screenshots in the artifacts folder.
set -u
exe="$1"
artifacts="$2"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require_display xdotool import compare convert

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$artifacts" "$work/home"
ready="$work/ready"

cd "$work"
HOME="$work/home" TARVELLA_TIMING_SOURCE=demo QT_QPA_PLATFORM=xcb \
  "$exe" --viewer --qualifying --year 2024 --round 5 --ready-file "$ready" >"$work/out.log" 2>&1 &
pid=$!

e2e_wait_until_ready "$pid" "$ready" "$work/out.log"
sleep 1

e2e_activate_window "$pid"
eval "$(xdotool getwindowgeometry --shell "$e2e_window")"  # WIDTH, HEIGHT
echo "window ${WIDTH}x${HEIGHT}"

# Pixel of the speed chart band, screen coordinates (origin top-left): the
# band spans y 40 .. 40 + its height from the top, x 320 .. WIDTH - 40.
chart_crop="$((WIDTH - 360))x$(( (HEIGHT - 80) / 4 ))+320+40"
shot() { import -window root "$1" 2>/dev/null; }
band_level() {  # mean brightness 0..1 of the right end of the speed band
  convert "$1" -crop "100x40+$((WIDTH - 160))+60" -colorspace gray -format '%[fx:mean]' info:
}

shot "$work/before.png"
before=$(band_level "$work/before.png")

# Second results row (y from the top: 40 + 30 + 25 + half a row), then Q1
# (the chooser's first row, 80 + 25 pixels below the box's top).
xdotool mousemove --window "$e2e_window" 100 107 click 1
sleep 0.3
xdotool mousemove --window "$e2e_window" $((WIDTH / 2)) $((HEIGHT / 2 - 150 + 105)) click 1
sleep 1.0
shot "$work/playing1.png"
sleep 1.0
shot "$work/playing2.png"
after=$(band_level "$work/playing1.png")
echo "speed band brightness before ${before}, after ${after}"
awk -v b="$before" -v a="$after" 'BEGIN { exit !(b < 0.02 && a > 0.05) }' ||
  { echo "no chart band after choosing a lap"; cat "$work/out.log"; exit 1; }

convert "$work/playing1.png" -crop "$chart_crop" +repage "$work/c1.png"
convert "$work/playing2.png" -crop "$chart_crop" +repage "$work/c2.png"
changed=$(compare -metric AE "$work/c1.png" "$work/c2.png" null: 2>&1 | cut -d' ' -f1)
echo "speed chart pixels changed in one second of play: ${changed}"
[ "${changed%.*}" -gt 50 ] 2>/dev/null || { echo "the lap does not play"; cat "$work/out.log"; exit 1; }

# Faster, for a screenshot with a longer trace.
xdotool key --clearmodifiers 4
sleep 6
shot "$artifacts/qualifying_window.png" || echo "note: screenshot failed"

e2e_escape_and_expect_success "$pid" "$work/out.log"
exit 0
