#!/usr/bin/env bash
# Installs what the build and the tests need, only when something is missing,
# so a second run is quick and silent. `install-deps.sh program`: only what
# the program is built and runs with (make run), none of the tests' packages.
set -euo pipefail
cd "$(dirname "$0")/.."
# The list's packages below "# ---- tests only" are the tests' and benchmarks'.
case ${1:-all} in
  program) list=$(sed '/^# ---- tests only/,$d' scripts/apt-packages.txt) npm_dirs=(web) ;;
  all) list=$(cat scripts/apt-packages.txt) npm_dirs=(web tests/e2e) ;;
  *) echo "usage: $0 [program]" >&2 && exit 2 ;;
esac

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' <<<"$list")
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
# The machine's Node.js may come with its own npm; take Debian's only when
# absent (too old to build with, it still fetches a newer one).
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A Node.js the packages below run on: the machine's when it is recent
# enough, else a pinned one fetched into .cache/node/.
node=$(./scripts/ensure-node.sh)
export PATH="$(dirname "$node"):$PATH"

# The page's packages and the end-to-end tests' client, pinned by their lock files.
for dir in "${npm_dirs[@]}"; do
  if [ -f "$dir/package-lock.json" ]; then
    stamp=$dir/node_modules/.lock-stamp
    if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
      cp "$dir/package-lock.json" "$stamp"
    fi
  fi
done
