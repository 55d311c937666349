#!/usr/bin/env bash
# Configures and builds Vorlund into ./build (Release with debug info). With target names, builds
# only those (and what they need): `scripts/build.sh vorlund` builds the program alone.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build --parallel "$(nproc)" "${targets[@]}"
