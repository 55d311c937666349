#!/usr/bin/env bash
# Fails when a source folder includes a header from a folder above it. The folders, lowest first:
# each may include from the folders before it in its line, never from one after it, so the include
# graph between folders has no circle.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders it may include from (besides itself)
declare -A allowed=(
  [engine]=""
  [cli]="engine"
  [platform]="engine"
  [session]="engine platform"
  [main_window]="engine platform session"
  [settings]="engine platform session main_window"
  [report]="engine platform session main_window settings"
  [run_view]="engine platform session main_window settings report"
  [app]="engine platform session main_window settings report run_view"
)

# The engine's own folders, the same way; its error type (engine/numbered_error.h) serves them all.
declare -A engine_allowed=(
  [files]=""
  [settings]=""
  [log]="files settings"
  [archive]="files"
  [package]="files archive"
  [install]="files settings log archive package"
)

status=0
for folder in src/engine/*/; do
  folder=$(basename "$folder")
  if [[ ! -v engine_allowed[$folder] ]]; then
    echo "src/engine/$folder: a folder the layer check does not know; give it its place in $0"
    status=1
    continue
  fi
  while IFS=: read -r file _ include; do
    target=${include#*\"engine/}
    target=${target%%/*}
    [ "$target" = "$folder" ] && continue
    if [[ " ${engine_allowed[$folder]} " != *" $target "* ]]; then
      echo "$file includes ${include#*#include } : engine/$folder may not include from engine/$target"
      status=1
    fi
  done < <(grep -rn '^#include "engine/[a-z_]*/' "src/engine/$folder" || true)
done

for folder in src/*/; do
  folder=$(basename "$folder")
  if [[ ! -v allowed[$folder] ]]; then
    echo "src/$folder: a folder the layer check does not know; give it its place in $0"
    status=1
    continue
  fi
  while IFS=: read -r file _ include; do
    target=${include#*\"}
    target=${target%%/*}
    [ "$target" = "$folder" ] && continue
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "$file includes ${include#*#include } : $folder may not include from $target"
      status=1
    fi
  done < <(grep -rn '^#include "[a-z_]*/' "src/$folder" || true)
done
[ "$status" = 0 ] && echo "every folder includes only from the folders below it"
exit "$status"
