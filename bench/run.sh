#!/usr/bin/env bash
# Builds Vorlund and runs the install benchmark, with Info-ZIP unzip and bsdtar as baselines.
# It prints figures; it never passes or fails on time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh unzip libarchive-tools
scripts/build.sh
exec build/bench/vorlund_bench
