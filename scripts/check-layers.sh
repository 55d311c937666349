#!/usr/bin/env bash
# Fails when a source folder includes a header from a folder above it, so that the include graph
# between folders has no circle. Each table names, for each folder, the folders it may include
# from besides itself; a folder missing from its table fails too, until it is given its place.
set -euo pipefail
cd "$(dirname "$0")/.."

# The folders of src, lowest first.
declare -A src_layers=(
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
declare -A engine_layers=(
  [files]=""
  [settings]=""
  [log]="files settings"
  [archive]="files"
  [package]="files archive"
  [ledger]="files archive package"
  [install]="files settings log archive package ledger remote"
  [remote]="files"
  [ops]="files settings log archive package ledger remote install"
)

status=0

# check PARENT PREFIX TABLE: every folder below PARENT against TABLE, for includes that begin with
# PREFIX (the part of the path before the folder's name).
check() {
  local parent=$1 prefix=$2
  local -n layers=$3
  local folder file include target
  for folder in "$parent"/*/; do
    folder=$(basename "$folder")
    if [[ ! -v layers[$folder] ]]; then
      echo "$parent/$folder: a folder the layer check does not know; give it its place in $0"
      status=1
      continue
    fi
    while IFS=: read -r file _ include; do
      target=${include#*\"$prefix}
      target=${target%%/*}
      [ "$target" = "$folder" ] && continue
      if [[ " ${layers[$folder]} " != *" $target "* ]]; then
        echo "$file includes ${include#*#include } : $prefix$folder may not include from $prefix$target"
        status=1
      fi
    done < <(grep -rn "^#include \"$prefix[a-z_]*/" "$parent/$folder" || true)
  done
}

# A class's members are defined in its own folder: a window's handlers defined in a folder above
# it would be a loop by calls that no include shows. A window reports what the user asked with
# signals instead.
check_definitions() {
  local -A home
  local file line name folder definition class
  while IFS=: read -r file _ line; do
    name=$(sed -E 's/^(class|struct) ([A-Za-z_0-9]+).*/\2/' <<<"$line")
    folder=${file#src/}
    home[$name]=${folder%%/*}
  done < <(grep -rnE "^(class|struct) [A-Za-z_0-9]+( final)? *(:|\{)" src --include=*.h)
  while IFS=: read -r file definition; do
    folder=${file#src/}
    folder=${folder%%/*}
    class=$(grep -oE "\b[A-Z][A-Za-z_0-9]+::~?[A-Za-z_0-9]+\($" <<<"$definition") || continue
    class=${class%%::*}
    [[ -v home[$class] ]] || continue
    if [ "${home[$class]}" != "$folder" ]; then
      echo "$file defines a member of $class, which src/${home[$class]} declares"
      status=1
    fi
  done < <(grep -rnoE "^[A-Za-z].*\b[A-Z][A-Za-z_0-9]+::~?[A-Za-z_0-9]+\(" src --include=*.cpp | cut -d: -f1,3-)
}

check src "" src_layers
check src/engine "engine/" engine_layers
check_definitions
[ "$status" = 0 ] && echo "every folder includes only from the folders below it"
exit "$status"
