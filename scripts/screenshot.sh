#!/usr/bin/env bash
# Starts Vorlund in a real window under Xvfb with a prepared settings file and sample archives,
# and takes a screenshot of the main window: docs/main-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh xvfb xauth imagemagick x11-utils zip
scripts/build.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program" "$work/addons" "$work/UnrealTournament" "$work/archive"
cp build/src/vorlund build/src/*.wav build/src/*.png "$work/program/"
for name in CTF-Face-Remix DM-Deck17-Night DM-Morpheus-II; do
  (cd "$work" && echo "$name" > "$name.unr" && zip -q "addons/$name.zip" "$name.unr" && rm "$name.unr")
done
echo "Read me" > "$work/addons/notes.txt"
cat > "$work/program/vorlund.ini" <<INI
[Program Settings]
View Text=True
Install Umods=False
Enable Sounds=False
Local Install=True
Network Install=False
[Archive ]
Option=Move
path=$work/archive
[local UT Folder]
path=$work/UnrealTournament
[Zip Folder]
path=$work/addons
INI

mkdir -p docs
cd "$work"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  ./program/vorlund &
  pid=$!
  for _ in $(seq 1 50); do
    xwininfo -root -tree | grep -q "Vorlund VER-1.2" && break
    sleep 0.2
  done
  sleep 1.5
  id=$(xwininfo -root -tree | grep "\"Vorlund VER-1.2\"" | awk "{print \$1}" | head -n 1)
  import -window "$id" main-window.png
  kill $pid
' 
cd - >/dev/null
cp "$work/main-window.png" docs/main-window.png
echo "docs/main-window.png"
