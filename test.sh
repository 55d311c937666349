#!/usr/bin/env bash
# Installs what is missing, checks that every source is formatted, builds, and runs the whole test
# suite: once as built, once under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzzers
# for 60 seconds each.
#   VORLUND_SANITIZERS=0 skips the sanitizer run; VORLUND_FUZZ_SECONDS=N fuzzes N seconds (0: not at all).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh libgtest-dev libgmock-dev desktop-file-utils appstream man-db \
  dpkg-dev fakeroot lintian clang-format openssh-server openssh-client sshfs
echo "== every source formatted as .clang-format says"
scripts/format.sh --check
echo "== no folder includes from a folder above it"
scripts/check-layers.sh
scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc)"

if [ "${VORLUND_SANITIZERS:-1}" != "0" ]; then
  echo "== the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLUND_SANITIZE=ON >/dev/null
  cmake --build build-sanitize --parallel "$(nproc)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)"
fi

if [ "${VORLUND_FUZZ_SECONDS:-60}" != "0" ]; then
  scripts/fuzz.sh "${VORLUND_FUZZ_SECONDS:-60}"
fi
