#!/usr/bin/env bash
# Runs a command inside a throw-away desktop: Xvfb, openbox, a session bus and
# fresh HOME and XDG folders, so display tests never touch the user's own.
set -euo pipefail
source "$(dirname "$0")/node-path.sh"
root=$(mktemp -d /tmp/ql-desktop.XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
  XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" \
  GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24" \
  dbus-run-session -- bash -c 'openbox >/dev/null 2>&1 & wm=$!; sleep 0.5; "$@"; rc=$?; kill $wm 2>/dev/null; exit $rc' _ "$@"
