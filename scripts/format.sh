#!/usr/bin/env bash
# Formats every C++ source of the project with its .clang-format. With --check, changes nothing and
# fails, naming each file, when a file differs from its formatted form (./test.sh runs the check).
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi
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
