#!/usr/bin/env bash
# `tarvella --live` in a real window against a loopback live-timing hub that
# plays the recorded 2025 Miami sprint (car streams made up as the archive
# tests make them) at SPEED times real time. The window must open LIVE, say
# how far behind it is when rewound, show the delay's toast when nudged, and
# follow the session to its chequered flag, its last frame the classification
# (the order the archive's own build of the same streams gives). The recording
# then reopens with no network as an archive session. Screenshots go to
# SHOTS (default: the e2e artifacts folder).
#
#   live_viewer_e2e.sh TARVELLA LIVE_TEST_HUB STATIC_DIR ARTIFACTS [SHOTS] [SPEED]
set -u
exe="$1"
hub_exe="$2"
static_dir="$3"
artifacts="$4"
shots="${5:-$artifacts}"
speed="${6:-40}"

source "$(dirname "$0")/e2e_lib.sh"
e2e_require_display xdotool import
if [ ! -d "$static_dir" ]; then
  echo "SKIP: recorded archive data not found under $static_dir"; exit 77
fi

work=$(mktemp -d)
hub_pid=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$hub_pid" ] && kill "$hub_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/.config/tarvella" "$artifacts" "$shots"

"$hub_exe" "$static_dir" "$work/url" "$work/order" "$speed" >"$work/hub.log" 2>&1 &
hub_pid=$!
for _ in $(seq 1 600); do
  [ -f "$work/url" ] && break
  kill -0 "$hub_pid" 2>/dev/null || { echo "live hub ended"; cat "$work/hub.log"; exit 1; }
  sleep 0.1
done
[ -f "$work/url" ] || { echo "live hub never listened"; cat "$work/hub.log"; exit 1; }
url=$(cat "$work/url")
# The archive at a closed port: nothing in this run may need the network.
printf '{\n  "live_url": "%s",\n  "archive_url": "http://127.0.0.1:9/static/"\n}\n' "$url" \
  >"$work/home/.config/tarvella/settings.json"

b64url() { base64 -w0 | tr '+/' '-_' | tr -d '='; }
token="$(printf '{"alg":"HS256","typ":"JWT"}' | b64url).$(printf '{"exp":4102444800,"sub":"e2e"}' | b64url).$(printf 'signature' | b64url)"

shot() {  # $1: file name
  import -window root "$shots/$1" 2>/dev/null || echo "note: screenshot $1 failed"
}

ready="$work/ready"
log="$work/live.log"
(cd "$work" && HOME="$work/home" TARVELLA_TIMING_SOURCE=archive TARVELLA_ARCHIVE_TOKEN="$token" \
  QT_QPA_PLATFORM=xcb exec "$exe" --live --year 2025 --round 6 --sprint --ready-file "$ready") \
  >"$log" 2>&1 &
pid=$!
e2e_wait_until_ready "$pid" "$ready" "$log"
e2e_activate_window "$pid"
sleep 3
shot live_01_live.png

# Rewound: the badge says how far behind live the picture is.
xdotool keydown Left; sleep 2; xdotool keyup Left
sleep 1
shot live_02_rewound.png
# The delay nudged: its toast.
xdotool key --clearmodifiers period period
sleep 0.3
shot live_03_delay_toast.png
# Back to live, and no delay, to follow the session to its end.
xdotool key --clearmodifiers comma comma e
for _ in $(seq 1 3000); do
  grep -q "Live timing ended" "$log" && break
  kill -0 "$pid" 2>/dev/null || { echo "viewer ended before the session did"; cat "$log"; exit 1; }
  sleep 0.2
done
sleep 2
shot live_04_chequered_flag.png
grep "Live timing ended" "$log" || { echo "the session never ended in the window"; cat "$log"; exit 1; }
end_line=$(grep "Live timing ended" "$log" | head -n 1)
case "$end_line" in
  *"with the chequered flag"*) ;;
  *) echo "no chequered flag at the end: $end_line"; exit 1 ;;
esac
lap_part=$(echo "$end_line" | sed -n 's/.*ends at lap \([0-9]*\)\/\([0-9]*\).*/\1 \2/p')
read -r lap total <<<"$lap_part"
[ -n "$lap" ] && [ "$lap" = "$total" ] || { echo "the record ends at lap $lap of $total"; exit 1; }
expected=$(cat "$work/order")
shown=$(echo "$end_line" | sed 's/.*final order //; s/(out)//g')
[ "$shown" = "$expected" ] || { echo "final order '$shown', classification '$expected'"; exit 1; }
e2e_escape_and_expect_success "$pid" "$log"
pid=""

# The recording reopens offline: the hub is gone and the archive unreachable.
kill "$hub_pid" 2>/dev/null; wait "$hub_pid" 2>/dev/null; hub_pid=""
folder="$work/.tarvella_cache/2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint"
[ -f "$folder/TimingData.jsonStream" ] || { echo "no recording in $folder"; ls -R "$work/.tarvella_cache" | head; exit 1; }
# The season's index as the archive serves it, naming the recorded session.
printf '%s' '{"Year":2025,"Meetings":[{"Key":1259,"Number":6,"Name":"Miami Grand Prix","Location":"Miami","Country":{"Name":"United States"},"Circuit":{"Key":151},"Sessions":[{"Key":10033,"Type":"Race","Name":"Sprint","StartDate":"2025-05-03T12:00:00","GmtOffset":"-04:00:00","Path":"2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint/"}]}]}' \
  >"$work/.tarvella_cache/2025/Index.json"
rm -f "$ready"
(cd "$work" && HOME="$work/home" TARVELLA_TIMING_SOURCE=archive QT_QPA_PLATFORM=xcb \
  exec "$exe" --viewer --year 2025 --round 6 --sprint --ready-file "$ready") >"$work/offline.log" 2>&1 &
pid=$!
e2e_wait_until_ready "$pid" "$ready" "$work/offline.log"
if grep -q "Downloaded" "$work/offline.log"; then
  echo "the recording was downloaded again"; cat "$work/offline.log"; exit 1
fi
sleep 1
shot live_05_reopened_offline.png
e2e_activate_window "$pid"
e2e_escape_and_expect_success "$pid" "$work/offline.log"
pid=""
cp "$log" "$artifacts/live_viewer.log"
exit 0
