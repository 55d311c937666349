#!/usr/bin/env bash
# Formats every C++ source of the project with its .clang-format. With --check, changes nothing and
# fails, naming each file, when a file differs from its formatted form (./test.sh runs the check).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  differing=0
  for file in "${files[@]}"; do
    if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
      echo "not formatted: $file (scripts/format.sh formats it)"
      differing=1
    fi
  done
  exit "$differing"
fi
clang-format -i "${files[@]}"
