#!/usr/bin/env bash
# Installs what is missing, builds the two programs (the window and vorlund-install), and starts Vorlund.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
scripts/build.sh vorlund vorlund-install
exec build/src/vorlund "$@"
