#!/usr/bin/env bash
# Starts the program; without a display there is only the headless runner.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-path.sh
if [ -x build/src/shell/quiplocker ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/src/shell/quiplocker "$@"
fi
echo "No display: use the headless runner, for example:"
echo "  build/tools/quipctl/quipctl --data /tmp/ql call bootstrap"
exec build/tools/quipctl/quipctl --data "${XDG_DATA_HOME:-$HOME/.local/share}/com.quiplocker.app" call bootstrap
