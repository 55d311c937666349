#!/usr/bin/env bash
# Builds the Debian package vorlund_VERSION_ARCH.deb into build/ (CPack, with the dependencies
# dpkg-shlibdeps finds), then checks it with lintian where lintian is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh dpkg-dev fakeroot lintian
scripts/build.sh installable
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/vorlund_*.deb | head -n 1)
echo "$deb"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb"
fi
