#!/usr/bin/env bash
# The bash completion of vorlund-install completes its options, folders and archive names only,
# and offers every option that vorlund-install --help names, and no other.
set -euo pipefail
completion=$1
program=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/addons"
touch "$work/DM-A.zip" "$work/pack.7Z" "$work/notes.txt"
complete_words() {
  (cd "$work" && bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vorlund_install;
                          printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$@")
}
fail=0
expect() {
  local want=$1 got
  shift
  got=$(complete_words "$@" | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "completing '$*': got '$got', want '$want'"
    fail=1
  fi
}
expect "--dry-run " vorlund-install --dr
expect "--check " vorlund-install --ch
expect "DM-A.zip addons pack.7Z " vorlund-install ""
expect "addons " vorlund-install --undo ""
expect "tsv " vorlund-install --format ts
expect "addons " vorlund-install --redirect ""
if [ -n "$program" ]; then
  helped=$("$program" --help | grep -oE '(^|[ [,])--?[a-z][a-z-]*' | sed 's/^[ [,]//' | sort -u | tr '\n' ' ')
  offered=$(complete_words vorlund-install - | sort -u | tr '\n' ' ')
  if [ "$helped" != "$offered" ]; then
    echo "vorlund-install --help names: $helped"
    echo "the completion offers:        $offered"
    fail=1
  fi
  # And the program's own table takes each of them.
  for option in $helped; do
    said=$("$program" "$option" 2>&1 </dev/null || true)
    if [[ $said == *"unknown option"* ]]; then
      echo "vorlund-install --help names $option, which it does not take"
      fail=1
    fi
  done
fi
exit $fail
