#!/usr/bin/env bash
# The Debian package builds from the build folder, holds what a user needs (both programs, their
# data, the desktop entry, MIME type, icon, manual pages, completion, metainfo, copyright and
# changelog), depends on the libraries the programs link, and lintian finds no error in it.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "skipped: dpkg-dev is not installed"
  exit 77
fi
if ! report=$(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" 2>&1); then
  echo "$report"
  exit 1
fi
deb=$(ls "$work"/vorlund_*_*.deb)

fail=0
contents=$(dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//; s|^\./|/|')
for path in /usr/bin/vorlund /usr/bin/vorlund-install \
            /usr/share/vorlund/splash.png "/usr/share/vorlund/transfer of data is complete.wav" \
            /usr/share/applications/vorlund.desktop /usr/share/mime/packages/vorlund-umod.xml \
            /usr/share/icons/hicolor/64x64/apps/vorlund.png \
            /usr/share/man/man6/vorlund.6.gz /usr/share/man/man6/vorlund-install.6.gz \
            /usr/share/bash-completion/completions/vorlund-install \
            /usr/share/zsh/vendor-completions/_vorlund-install \
            /usr/share/fish/vendor_completions.d/vorlund-install.fish \
            /usr/share/metainfo/io.github.vorlund.Vorlund.metainfo.xml \
            /usr/share/doc/vorlund/copyright /usr/share/doc/vorlund/changelog.gz; do
  if ! grep -qxF "$path" <<<"$contents"; then
    echo "the package lacks $path"
    fail=1
  fi
done

# Installed, the program keeps every user's settings in that user's configuration folder, even
# where it could write beside itself (root, say) and an older version left a file there.
dpkg-deb -x "$deb" "$work/root"
touch "$work/root/usr/bin/vorlund.ini"
used=$(env -u XDG_CONFIG_HOME HOME="$work/home" "$work/root/usr/bin/vorlund-install" --show-settings | head -1)
if [ "$used" != "$work/home/.config/vorlund/vorlund.ini" ]; then
  echo "the installed vorlund-install uses $used, not the user's configuration folder"
  fail=1
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libzip4 libarchive13 libisal2 libsdl2-2.0-0; do
  if ! grep -q "$library" <<<"$depends"; then
    echo "the package does not depend on $library: $depends"
    fail=1
  fi
done

if command -v lintian >/dev/null; then
  if ! report=$(lintian --fail-on error "$deb" 2>&1); then
    echo "lintian reports an error:"
    echo "$report"
    fail=1
  fi
elif [ "$fail" -eq 0 ]; then
  # Not a pass: the check that matters most did not run (77 is the suite's "skipped").
  echo "lintian is not installed: the package was not checked by it"
  exit 77
fi
exit "$fail"
