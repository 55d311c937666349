#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vorlund.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
scripts/build.sh
exec build/src/vorlund "$@"
