#!/usr/bin/env bash
# Installs what is missing, builds the program alone, and starts Vorlund.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
scripts/build.sh vorlund
exec build/src/vorlund "$@"
