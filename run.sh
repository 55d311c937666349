#!/usr/bin/env bash
# Installs what is missing, builds the two programs (the window and vorlund-install) with their manual
# pages, so `cmake --install build` works right after, and starts Vorlund.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
scripts/build.sh installable
exec build/src/vorlund "$@"
