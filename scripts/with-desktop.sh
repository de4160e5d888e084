#!/usr/bin/env bash
# Runs a command inside a throw-away desktop: Xvfb, openbox, a session bus and
# fresh HOME, XDG and temp folders, so display tests never touch the user's
# own desktop, start none of its services, and leave nothing behind.
set -euo pipefail
source "$(dirname "$0")/node-path.sh"
root=$(mktemp -d "${TMPDIR:-/tmp}/ql-desktop.XXXXXX")
status=1
cleanup() {
  if [ "$status" -ne 0 ] && [ "${QL_KEEP_TEST_DIRS:-}" = 1 ]; then
    echo "with-desktop: kept $root" >&2
  else
    # A daemon of the run that is still writing as it ends gets a moment.
    rm -rf "$root" 2>/dev/null || { sleep 1 && rm -rf "$root"; }
  fi
}
trap cleanup EXIT
# A signal ends the run once the command has; the folder still goes.
trap 'status=130; exit 130' INT
trap 'status=143; exit 143' TERM
trap 'status=129; exit 129' HUP

# Nothing of the desktop this was started from reaches the tests: its bus,
# display, keyring, accessibility bus, sound server, input method, GTK
# modules and theme, and its service and data folders.
for name in $(compgen -e); do
  case $name in
    DBUS_* | DISPLAY | WAYLAND_* | XAUTHORITY | XDG_* | SESSION_MANAGER | DESKTOP_SESSION | \
      GNOME_* | MATE_* | XFCE_* | KDE_* | GTK_* | GDK_* | GIO_* | GSETTINGS_* | QT_* | \
      AT_SPI_* | SSH_AUTH_SOCK | SSH_AGENT_PID | GPG_AGENT_INFO | XMODIFIERS | CLUTTER_* | \
      PULSE_* | PIPEWIRE_* | WEBKIT_* | TMPDIR)
      unset "$name"
      ;;
  esac
done

mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
# The session bus knows no service files: a service a test needs, the test
# starts itself (the keyring, the stand-in notification server); nothing of
# the machine's (its notification daemon, accessibility bus, dconf) can be
# started by a call to its name.
cat >"$root/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$root/runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
EOF
# A sound server of the machine's is not started for a test's video either.
echo "autospawn = no" >"$root/pulse-client.conf"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
  XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" \
  GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 \
  GSETTINGS_BACKEND=memory GIO_USE_VFS=local GIO_USE_VOLUME_MONITOR=unix \
  PULSE_CLIENTCONFIG="$root/pulse-client.conf"
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" \
  dbus-run-session --config-file="$root/session-bus.conf" -- \
  bash -c 'openbox >/dev/null 2>&1 & wm=$!; sleep 0.5; "$@"; rc=$?; kill $wm 2>/dev/null; exit $rc' _ "$@" ||
  status=$?
exit "$status"
