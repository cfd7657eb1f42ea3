#!/usr/bin/env bash
# Includes in src/ run only downward through the layers, so that each layer builds and is
# tested without the ones above it. Prints every #include "folder/..." that runs upward, or that
# comes from or goes to a folder in no layer, as file:line with both layers, and fails when there
# is one. platform/linux/ and platform/windows/ are platform; views/widgets/ is views.
# Usage: tests/check_layering.sh [SRC_DIR]   (default: the src/ beside tests/)
set -euo pipefail

src=$(cd "${1:-$(dirname "$0")/../src}" && pwd)
cd "$src/.."
name=$(basename "$src")
folders=$(find "$name" -mindepth 1 -maxdepth 1 -type d -printf '%f ')

{ grep -rnE --include='*.h' --include='*.cpp' --include='*.in' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$name" || true; } |
  awk -v src="$name" -v folders="$folders" '
BEGIN {
  # The layers from the top down; those of one rank may include each other.
  rank["app"] = 1
  rank["views"] = 2
  rank["viewmodels"] = 3
  rank["services"] = 4
  rank["socketio"] = 5
  rank["platform"] = 6; rank["models"] = 6
  rank["core"] = 7; rank["utils"] = 7
  order = "app -> views -> viewmodels -> services -> socketio -> platform and models -> core and utils"
  split(folders, list, " ")
  for (i in list) isFolder[list[i]] = 1
}

# Each line reads src/FOLDER/.../FILE:LINE:#include "TO/...".
{
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  line = rest; sub(/:.*/, "", line)
  included = rest; sub(/^[^"]*"/, "", included); sub(/".*/, "", included)
  to = included; sub(/\/.*/, "", to)
  depth = split(file, parts, "/")
  from = depth > 2 ? parts[2] : ""

  # The entry sequence stands above every layer.
  if (file == src "/main.cpp")
    next
  # Quoted includes of something that is no folder of ours (a library header) are not ours to rank.
  if (!(to in rank) && !(to in isFolder))
    next
  ++includes

  if (!(from in rank))
    fail(file ":" line ": " (from == "" ? "this file is in no layer folder" : from "/ is in no layer") \
         " (it includes \"" included "\")")
  else if (!(to in rank))
    fail(file ":" line ": " from " includes \"" included "\" from folder " to "/, which is in no layer")
  else if (rank[to] < rank[from])
    fail(file ":" line ": " from " includes " to " (\"" included "\"), a layer above it")
}

function fail(message) {
  print message
  ++failures
}

END {
  if (failures) {
    printf "%d include(s) against the layers; includes run only downward: %s\n", failures, order
    exit 1
  }
  printf "%d includes of layer folders in %s/, all downward: %s\n", includes, src, order
}'
