#!/usr/bin/env bash
# Builds Vorlund and runs the install benchmark, with Info-ZIP unzip and bsdtar as baselines.
# It prints figures; it never passes or fails on time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
need=()
for p in unzip libarchive-tools; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
scripts/build.sh
exec build/bench/vorlund_bench
