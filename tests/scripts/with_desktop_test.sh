#!/usr/bin/env bash
# scripts/with-desktop.sh started from a desktop session: its command sees
# none of that session, its bus starts no service of the machine's, and its
# folder is gone once it ends, whether the command passed or failed.
set -euo pipefail
script=$QL_SOURCE_DIR/scripts/with-desktop.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The session's own services: one in its data folders under the name of a
# notification daemon, leaving a mark when started.
mkdir -p "$work/share/dbus-1/services" "$work/tmp"
printf '#!/bin/sh\ntouch %s/started\n' "$work" >"$work/daemon"
chmod +x "$work/daemon"
printf '[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=%s/daemon\n' "$work" \
  >"$work/share/dbus-1/services/org.example.Notify.service"

# What the command sees and may start, printed from inside.
cat >"$work/inside" <<'INSIDE'
#!/usr/bin/env bash
for v in DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XDG_DATA_DIRS XDG_CURRENT_DESKTOP \
  GNOME_KEYRING_CONTROL AT_SPI_BUS_ADDRESS GTK_MODULES GTK_THEME PULSE_SERVER SESSION_MANAGER; do
  echo "env $v=${!v:-}"
done
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.ListActivatableNames | grep -o 'string "[^"]*"' | sed 's/^/activatable /'
dbus-send --session --print-reply --dest=org.freedesktop.Notifications /org/freedesktop/Notifications \
  org.freedesktop.Notifications.GetServerInformation >/dev/null 2>&1 && echo "notifications answered"
echo "tmp $TMPDIR"
exit "${1:-0}"
INSIDE
chmod +x "$work/inside"

run() {
  env DBUS_SESSION_BUS_ADDRESS="unix:path=$work/session-bus" DISPLAY=:97 WAYLAND_DISPLAY=wayland-7 \
    XDG_DATA_DIRS="$work/share:/usr/local/share:/usr/share" XDG_CURRENT_DESKTOP=XFCE \
    GNOME_KEYRING_CONTROL="$work/keyring" AT_SPI_BUS_ADDRESS="unix:path=$work/a11y" \
    GTK_MODULES=canberra-gtk-module GTK_THEME=Adwaita:dark PULSE_SERVER="unix:$work/pulse" \
    SESSION_MANAGER="local/desk:@/tmp/.ICE-unix/1" TMPDIR="$work/tmp" "$script" "$work/inside" "$@"
}

out=$(run 0 2>"$work/err") || fail "the command's exit 0 came out as $?: $(cat "$work/err")"
echo "$out"
grep -q "^activatable " <<<"$out" || fail "the bus could not be asked"
[ "$(grep '^activatable ' <<<"$out")" = 'activatable string "org.freedesktop.DBus"' ] ||
  fail "the bus can start services: $(grep '^activatable ' <<<"$out" | tr '\n' ' ')"
! grep -q "notifications answered" <<<"$out" || fail "a notification daemon answered"
[ ! -e "$work/started" ] || fail "the session's notification service was started"
# The bus and display are the throw-away desktop's; the rest is unset.
while read -r line; do
  case $line in
    "env DISPLAY=:97" | "env DBUS_SESSION_BUS_ADDRESS=unix:path=$work/session-bus" | "env DISPLAY=" | \
      "env DBUS_SESSION_BUS_ADDRESS=")
      fail "the command has not a desktop of its own: ${line#env }"
      ;;
    "env DISPLAY="* | "env DBUS_SESSION_BUS_ADDRESS="* | "env "*=) ;;
    *) fail "the session's ${line#env } reached the command" ;;
  esac
done < <(grep '^env ' <<<"$out")
grep -q "^tmp $work/tmp/ql-desktop\.[^/]*/tmp$" <<<"$out" || fail "the command's temp folder is not its own"
[ -z "$(ls -A "$work/tmp")" ] || fail "a passed run left $(ls -A "$work/tmp")"

# A failed command: its status comes out, and its folder goes all the same,
# unless QL_KEEP_TEST_DIRS=1 asks to keep it.
status=0
run 3 >/dev/null 2>&1 || status=$?
[ "$status" -eq 3 ] || fail "the command's exit 3 came out as $status"
[ -z "$(ls -A "$work/tmp")" ] || fail "a failed run left $(ls -A "$work/tmp")"
status=0
QL_KEEP_TEST_DIRS=1 run 3 >/dev/null 2>&1 || status=$?
[ "$status" -eq 3 ] || fail "the command's exit 3 came out as $status with QL_KEEP_TEST_DIRS=1"
[ -n "$(ls -A "$work/tmp")" ] || fail "QL_KEEP_TEST_DIRS=1 kept no folder of a failed run"
echo "1 passed, 0 failed"
