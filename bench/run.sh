#!/usr/bin/env bash
# Builds Vorlund and runs the install benchmark, with Info-ZIP unzip and bsdtar as baselines.
# It prints figures; it never passes or fails on time. The window is measured as users run it: on
# an X server (Xvfb) under a window manager (openbox), both started here and stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh unzip libarchive-tools xvfb openbox bzip2
scripts/build.sh

work=$(mktemp -d)
cleanup() {
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and says which.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
display=":$(head -n 1 "$work/display")"
DISPLAY=$display openbox >"$work/openbox.log" 2>&1 &
wm=$!
sleep 1

VORLUND_BENCH_DISPLAY=$display build/bench/vorlund_bench
