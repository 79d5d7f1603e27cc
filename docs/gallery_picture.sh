#!/bin/sh
# The README's picture of a gallery: condrv --gallery on a folder of corpus
# pieces, its index page as headless Chromium shows it.
#     docs/gallery_picture.sh CONDRV SHARED_DIR OUT.png
set -eu
condrv=$1 shared=$2 out=$3
browser=${CHROMIUM:-$(command -v chromium-headless-shell || command -v chromium || true)}
[ -n "$browser" ] || { echo "gallery_picture: no Chromium (scripts/setup-browser.sh)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/pack"
for f in dead.ans rad2m-maxtronics.ans xibalba1.ans us-path.ans avg-anti.ans fil-girauds.ans agency.ans sandwich.ans; do
  cp "$shared/corpus/ansi/$f" "$tmp/pack/"
done
"$condrv" --gallery "$tmp/pack" -o "$tmp/gallery" 2> /dev/null
sandbox=
[ "$(id -u)" -ne 0 ] || sandbox=--no-sandbox
"$browser" --headless --disable-gpu --hide-scrollbars --no-first-run --user-data-dir="$tmp/profile" $sandbox \
  --window-size=912,560 --screenshot="$out" "file://$tmp/gallery/index.html" 2> /dev/null
