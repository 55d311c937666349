#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Vorlund need, and any
# further packages named as arguments (for the tests, the benchmark, the fuzzers, the screenshot).
# Each named package is brought to the newest version the package lists offer, not only installed
# when missing, so every machine builds against the headers a fresh machine gets. Quiet when
# nothing changes. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential libc6-dev g++ cmake ninja-build pkg-config
  qt6-base-dev libxcb1-dev libzip-dev libarchive-dev libisal-dev libdivsufsort-dev zlib1g-dev libssl-dev libsdl2-dev libsqlite3-dev libxxhash-dev
  xdg-utils file scdoc
  "$@"
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

# Package lists older than a day (or never fetched) are fetched again first.
lists=/var/lib/apt/lists
if [ -z "$(find "$lists" -maxdepth 1 -name '*Packages*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
  $sudo apt-get update -qq
fi

# What an install of the list would change: nothing means nothing to say.
changes=$(apt-get -s install --no-install-recommends "${packages[@]}" 2>/dev/null | grep -c '^Inst ' || true)
if [ "$changes" -eq 0 ]; then
  exit 0
fi

echo "Installing or upgrading ${changes} package(s) for: ${packages[*]}"
log=$(mktemp)
if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${packages[@]}" >"$log" 2>&1; then
  cat "$log"
  rm -f "$log"
  exit 1
fi
rm -f "$log"
