#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds (default 60):
# first over the kept regression inputs, then from the seed corpus. Any crash, leak, sanitizer
# report or write outside the extract folder makes it fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

scripts/setup-deps.sh clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLUND_FUZZ=ON >/dev/null
cmake --build build-fuzz --parallel "$(nproc)"

mkdir -p build-fuzz/artifacts
for target in profile_strings unzip umod packed two_lanes undo_journal unreal_package uz addon_ledger; do
  binary="build-fuzz/fuzz/fuzz_${target}"
  regressions="fuzz/regressions/${target}"
  # libarchive asks for as much memory as a 7z header declares (terabytes seen) and reports an
  # error when it gets none, as it does in the program, where such a malloc fails. The sanitizer's
  # allocator aborts on it instead unless it may return null like the system's.
  sanitizer="${ASAN_OPTIONS:-}"
  if [ "$target" = packed ]; then sanitizer="${sanitizer:+$sanitizer:}allocator_may_return_null=1"; fi
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== ${target}: regression inputs"
    ASAN_OPTIONS="$sanitizer" "$binary" "$regressions"/* >"build-fuzz/${target}-regressions.log" 2>&1 || {
      tail -n 40 "build-fuzz/${target}-regressions.log"; exit 1; }
  fi
  work=$(mktemp -d)
  cp "fuzz/corpus/${target}/"* "$work/"
  echo "== ${target}: fuzzing for ${seconds} s"
  log="build-fuzz/${target}.log"
  # The package reader keeps only what it needs whatever a file declares: a small allocation limit
  # makes any allocation by a declared count a failure.
  limits=()
  if [ "$target" = unreal_package ]; then limits=(-rss_limit_mb=512 -malloc_limit_mb=64); fi
  # libarchive allocates 7z and rar tables as large as their headers declare (2.7 GB seen, zeroed on
  # demand, never touched): over libFuzzer's default limit, though the program only gets an error.
  if [ "$target" = packed ]; then limits=(-rss_limit_mb=4096 -malloc_limit_mb=4096); fi
  status=0
  ASAN_OPTIONS="$sanitizer" "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/${target}-" \
    "${limits[@]}" "$work" >"$log" 2>&1 || status=$?
  rm -rf "$work"
  grep -E '^(stat::number_of_executed_units|SUMMARY)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "fuzz_${target} failed (exit ${status}); the input is in build-fuzz/artifacts/"
    exit 1
  fi
done
echo "fuzzing: no crash, leak or write outside the folder"
