#!/usr/bin/env bash
# Runs a test program on a session bus of its own with an unlocked keyring
# (gnome-keyring's Secret Service), in a scratch HOME that is removed after.
# Usage: with_secret_service.sh PROGRAM [ARGS...]
set -euo pipefail
exec dbus-run-session -- bash -c '
  set -u
  scratch=$(mktemp -d)
  trap "rm -rf \"$scratch\"" EXIT
  export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # A non-empty password: gnome-keyring stores a keyring without one in clear.
  printf %s "keyring-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"' with_secret_service "$@" 2> >(grep -v "Failed to set fd limit" >&2)
