#!/usr/bin/env bash
# The completions of vorlund-install: bash completes its options, folders, the archives it
# installs, .uz files after --decompress, tsv after --format and the add-ons the folders list after
# --uninstall, names with blanks whole; bash, zsh and fish each offer every option that
# vorlund-install --help names, and no other.
set -euo pipefail
completions=$(cd "$1" && pwd)
program=${2:-}
bash_completion=$completions/vorlund-install
work=$(mktemp -d)
stub=$(mktemp -d)
trap 'rm -rf "$work" "$stub"' EXIT
mkdir "$work/addons"
touch "$work/DM-A.zip" "$work/pack.7Z" "$work/notes.txt" "$work/My Maps.zip" "$work/DM-B.unr.uz"
# The add-ons a --list of the settings would name: one with blanks in its name.
cat >"$stub/vorlund-install" <<'STUB'
#!/bin/sh
printf 'Foo Bar.zip\tabc\nFoo2.zip\tdef\n'
STUB
chmod +x "$stub/vorlund-install"
complete_words() {
  (cd "$work" && PATH="$stub:$PATH" bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
      _vorlund_install; printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' _ "$bash_completion" "$@")
}
fail=0
expect() {
  local want=$1 got
  shift
  got=$(complete_words "$@" | tr '\n' '|')
  if [ "$got" != "$want" ]; then
    echo "completing '$*': got '$got', want '$want'"
    fail=1
  fi
}
expect "--dry-run|" vorlund-install --dr
expect "--check|" vorlund-install --ch
expect "DM-A.zip|DM-B.unr.uz|My Maps.zip|addons|pack.7Z|" vorlund-install ""
expect "My Maps.zip|" vorlund-install "My"
expect "addons|" vorlund-install --undo ""
expect "tsv|" vorlund-install --format ts
expect "text|tsv|" vorlund-install --list --format ""
expect "addons|" vorlund-install --redirect ""
expect "DM-B.unr.uz|addons|" vorlund-install --decompress ""
expect "addons|" vorlund-install --list ""
expect "|" vorlund-install --find-games ""
expect "Foo2.zip|Foo\\ Bar.zip|" vorlund-install --uninstall Fo

# The options each shell offers.
bash_options() { complete_words vorlund-install - | sort -u | tr '\n' ' '; }
zsh_options() {
  grep -oE -- "--?[a-z][a-z-]*(\[|,|\})" "$completions/_vorlund-install" | grep -oE -- '--?[a-z][a-z-]*' |
    sort -u | tr '\n' ' '
}
fish_options() {
  grep -E '^complete -c vorlund-install' "$completions/vorlund-install.fish" |
    grep -oE -- ' -(l|s) [a-z][a-z-]*' | sed -E 's/ -l /--/; s/ -s /-/' | sort -u | tr '\n' ' '
}
bash -n "$bash_completion" || fail=1
if command -v zsh >/dev/null; then zsh -n "$completions/_vorlund-install" || fail=1; fi
if command -v fish >/dev/null; then fish -n "$completions/vorlund-install.fish" || fail=1; fi
if [ -n "$program" ]; then
  helped=$("$program" --help | grep -oE '(^|[ [,])--?[a-z][a-z-]*' | sed 's/^[ [,]//' | sort -u | tr '\n' ' ')
  for shell in bash zsh fish; do
    offered=$("${shell}_options")
    if [ "$helped" != "$offered" ]; then
      echo "vorlund-install --help names: $helped"
      echo "the $shell completion offers: $offered"
      fail=1
    fi
  done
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
