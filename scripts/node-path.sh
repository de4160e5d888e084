# Sourced by the scripts: puts the Node.js that the install step fetched into
# the project (scripts/ensure-node.sh), when it did, first on PATH.
ql_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.cache/node/bin"
if [ -x "$ql_node_bin/node" ]; then
  case ":$PATH:" in
    *":$ql_node_bin:"*) ;;
    *) export PATH="$ql_node_bin:$PATH" ;;
  esac
fi
unset ql_node_bin
