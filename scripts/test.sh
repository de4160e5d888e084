#!/usr/bin/env bash
# Every test: C++ unit tests (normal and sanitizer builds), the page's tests,
# then the display tests under Xvfb with a window manager and a session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-path.sh

echo "== unit tests"
ctest --preset default -LE display

echo "== unit tests (address + undefined sanitizers)"
ctest --preset asan -LE display

if [ -f web/package.json ]; then
  echo "== page tests"
  (cd web && npx vitest run)
fi

if ctest --preset default -L display -N | grep -q 'Total Tests: [1-9]'; then
  echo "== display tests"
  # One at a time: they share one display, its focus and its pointer.
  ./scripts/with-desktop.sh ctest --preset default -L display -j 1
fi
