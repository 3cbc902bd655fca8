#!/bin/sh
# Stand-in for the viewer in the pickers' tests. Writes its arguments, one a
# line, to $FAKE_VIEWER_ARGS when that is set, then does what
# $FAKE_VIEWER_MODE says:
#   ready (default)  writes "ready" to the path after --ready-file, then exits
#   exit             exits at once with status 3, never ready
#   hang             never becomes ready; its process id goes to $FAKE_VIEWER_PID
#   late             writes "ready" after 3 seconds, then exits
if [ -n "${FAKE_VIEWER_ARGS:-}" ]; then
  printf '%s\n' "$@" > "$FAKE_VIEWER_ARGS"
fi
ready_file=""
previous=""
for arg in "$@"; do
  [ "$previous" = "--ready-file" ] && ready_file="$arg"
  previous="$arg"
done
case "${FAKE_VIEWER_MODE:-ready}" in
  exit) exit 3 ;;
  hang)
    [ -n "${FAKE_VIEWER_PID:-}" ] && echo $$ > "$FAKE_VIEWER_PID"
    exec sleep 60 ;;
  late)
    sleep 3
    [ -n "$ready_file" ] && printf ready > "$ready_file"
    exit 0 ;;
  *)
    [ -n "$ready_file" ] && printf ready > "$ready_file"
    exit 0 ;;
esac
