#!/usr/bin/env bash
# Makes sure a Node.js that the page's and the tests' packages run on is at
# hand. The one on PATH is taken when it is recent enough; otherwise (Debian
# 12's own is 18.20.4) a pinned build comes from the npm registry's node
# binary packages into .cache/node/, which the make targets, scripts and
# CMake put first on PATH. Prints the node it settled on.
set -euo pipefail
cd "$(dirname "$0")/.."

# The lock files' engines: Vite 7 and jsdom need 20.19 or 22.12; the
# WebDriver client takes 20.20.2+, 22.23.4+, 24.22.1+ or 26.12.1+ (and no odd
# release line); the tests import zlib.crc32 (20.15).
suitable() {
  local v major minor patch
  v=$("$1" -p process.versions.node 2>/dev/null) || return 1
  IFS=. read -r major minor patch <<<"$v"
  at_least() { ((minor > $1 || (minor == $1 && patch >= $2))); }
  case $major in
    20) at_least 20 2 ;;
    22) at_least 23 4 ;;
    24) at_least 22 1 ;;
    26) at_least 12 1 ;;
    *) ((major > 26 && major % 2 == 0)) ;;
  esac
}

# The build fetched when the machine has none of those, with the sha512 of
# each architecture's package as the registry lists it.
PINNED=20.20.2
declare -A SHA512=(
  [x64]=3de1d033cc007661ed640d66068732819c6ce4b8945adb097b3413901774898f7cecaa46ac3d4edad544c9dbcc662b9771e45a9f1b7bae34e70c407038fba3a1
  [arm64]=2c25c99cd4c58b21ae601c36819488e4e04531b92300fb7cb2a0ff34aad6a04d90983812b9b4ea16783a19a349f4427c1e9c413067165a96db72ce15a3e0a71a
)
local_dir=$PWD/.cache/node

fail() {
  echo "install-deps: $*" >&2
  echo "install-deps: Node.js 20.20.2 or later on the 20 line (or 22.23.4+, 24.22.1+, 26.12.1+) is needed." >&2
  exit 1
}

if [ -x "$local_dir/bin/node" ] && suitable "$local_dir/bin/node"; then
  echo "$local_dir/bin/node"
  exit 0
fi
found=$(PATH=${PATH//"$local_dir/bin:"/} command -v node || true)
if [ -n "$found" ] && suitable "$found"; then
  echo "$found"
  exit 0
fi

case $(uname -m) in
  x86_64) arch=x64 ;;
  aarch64) arch=arm64 ;;
  *) fail "found ${found:-no node}, and there is no pinned build for $(uname -m)." ;;
esac
command -v npm >/dev/null 2>&1 || fail "found ${found:-no node} and no npm to fetch a newer one with."
echo "Fetching Node.js $PINNED (node-linux-$arch) from the npm registry: the machine's ${found:+$("$found" --version) }is too old." >&2
# Unpacked beside its place, so that putting it there is one rename.
mkdir -p "$PWD/.cache"
work=$(mktemp -d "$PWD/.cache/node-fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent --loglevel=error "node-linux-$arch@$PINNED" >/dev/null) ||
  fail "could not fetch node-linux-$arch@$PINNED from the npm registry."
tarball=$work/node-linux-$arch-$PINNED.tgz
[ -f "$tarball" ] || fail "npm pack left no node-linux-$arch-$PINNED.tgz."
sum=$(sha512sum "$tarball" | cut -d' ' -f1)
[ "$sum" = "${SHA512[$arch]}" ] || fail "node-linux-$arch-$PINNED.tgz does not have the pinned sha512 (got $sum)."
mkdir "$work/x"
tar -xzf "$tarball" -C "$work/x" --no-same-owner
[ -x "$work/x/package/bin/node" ] || fail "node-linux-$arch-$PINNED.tgz holds no bin/node."
suitable "$work/x/package/bin/node" || fail "the fetched node does not run here."
# An interrupted run leaves no half node in place: the old one (no longer
# suitable) goes first, and the new one arrives whole.
rm -rf "$local_dir"
mv "$work/x/package" "$local_dir"
echo "$local_dir/bin/node"
