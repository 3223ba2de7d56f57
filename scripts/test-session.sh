#!/usr/bin/env bash
# Runs a command inside a private desktop-less session: its own HOME, a
# virtual X display (Xvfb) and a private D-Bus session bus with an unlocked
# gnome-keyring as the Secret Service. Nothing of the caller's session is used.
#   scripts/test-session.sh <command> [args...]
set -euo pipefail
session=$(mktemp -d /tmp/sorvanta-session.XXXXXX)
mkdir -p "$session/home" "$session/run"
chmod 700 "$session/run"

cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$session"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the given descriptor.
# Without -noreset it resets whenever its last client leaves (a studio the
# program test ended, a finished xwininfo): a program that connects during
# the reset is refused ("could not connect to display"), and each reset
# compiles the keymap again, which takes seconds on a loaded machine.
exec 3> "$session/display"
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp >"$session/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$session/display" ] && break
  sleep 0.1
done
[ -s "$session/display" ] || { echo "Xvfb did not start" >&2; cat "$session/xvfb.log" >&2; exit 1; }

export DISPLAY=":$(head -n1 "$session/display")"
export HOME="$session/home"
export XDG_RUNTIME_DIR="$session/run"
export XDG_DATA_HOME="$session/home/.local/share"
export XDG_CONFIG_HOME="$session/home/.config"
export XDG_CACHE_HOME="$session/home/.cache"
export SORVANTA_TEST_SESSION=1

# The keyring password only protects this throw-away session. Not exec'd:
# the trap above must still stop Xvfb and remove the session folder.
rc=0
dbus-run-session -- bash -c '
  # In the foreground, so this session can stop it: a daemonised keyring
  # outlives its bus.
  printf sorvanta-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  for _ in $(seq 1 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.05
  done
  rc=0
  "$@" || rc=$?
  kill "$keyring" 2>/dev/null
  exit $rc' bash "$@" || rc=$?
exit $rc
