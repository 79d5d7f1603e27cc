#!/usr/bin/env bash
# condrv's web pages of 255-row screens: their size, and how long headless
# Chromium takes to open each one and draw it (a screenshot of the whole
# page), against an empty page opened the same way in the same run.
#
#   bench/html_page.sh [BUILD_DIR] [ROUNDS]
#
# The pages: the worst case for size, every cell of 255 rows in a colour pair
# its neighbours do not share (made here), and the tallest pieces of
# the art corpus ($SHARED_DIR/corpus/ansi, when it is there). ROUNDS (5): the
# best and the median are shown. Chromium comes from scripts/setup-browser.sh.
# A second figure comes from inside the page, free of the browser's start: the
# page's own clock (performance.now) at its load event once layout is forced,
# i.e. reading, styling and laying out the page with its font (painting not
# counted), from a copy of the page with a script added that writes it down.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-5}
shared=${SHARED_DIR:-$here/../../shared}
browser=${CHROMIUM:-}
if [ -z "$browser" ]; then
    "$here/../scripts/setup-browser.sh"
    for name in chromium-headless-shell chromium chromium-browser; do
        browser=$(command -v "$name" || true)
        [ -n "$browser" ] && break
    done
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)

# Every cell its own attribute, through the binary command set: set the
# attribute, then repeat one character once (a printable one: control bytes
# act). The last cell stays blank, so that nothing scrolls.
python3 - "$tmp/worst.bin" <<'PY'
import sys
s = bytearray(b"\x1b[1\xeb")
for i in range(255 * 80 - 1):
    ch, attr = 0x20 + i % 224, (i + 37 * (i // 256)) % 256
    s += b"\x1b[\xee" + bytes([0x20 + (attr & 15), 0x20 + (attr >> 4)]) + b"\x1b[\xea" + bytes([0x21, ch])
s += b"\x1b[2\xeb"
open(sys.argv[1], "wb").write(s)
PY
printf '<!DOCTYPE html>\n<html><body></body></html>\n' > "$tmp/empty.html"
"$build/bin/condrv" --raw --rows 255 --format html -o "$tmp/worst.html" "$tmp/worst.bin"
pages=("$tmp/empty.html" "$tmp/worst.html")
for art in xibalba1.ans fil-girauds.ans ANSINUL.ANS; do
    [ -f "$shared/corpus/ansi/$art" ] || continue
    "$build/bin/condrv" --rows 255 --format html -o "$tmp/$art.html" "$shared/corpus/ansi/$art"
    pages+=("$tmp/$art.html")
done

open_ms() {
    rm -rf "$tmp/profile"
    local s e
    s=$(date +%s%N)
    timeout 60 "$browser" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1 \
        --user-data-dir="$tmp/profile" "${sandbox[@]}" --window-size=640,4080 --screenshot="$tmp/shot.png" \
        "file://$1" >/dev/null 2>&1
    e=$(date +%s%N)
    echo $(((e - s) / 1000000))
}
# The page's own time to its load event with the layout done, in ms.
layout_ms() {
    rm -rf "$tmp/profile"
    sed 's|</body>|<script>addEventListener("load", () => { document.body.offsetHeight; const o = document.createElement("output"); o.id = "t"; o.textContent = performance.now().toFixed(0); document.body.append(o); });</script></body>|' \
        "$1" > "$tmp/probe.html"
    timeout 60 "$browser" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --user-data-dir="$tmp/profile" "${sandbox[@]}" \
        --window-size=640,4080 --dump-dom "file://$tmp/probe.html" 2>/dev/null |
        sed -n 's|.*<output id="t">\([0-9]*\)</output>.*|\1|p'
}
stats() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%d %d", v[1], v[int((NR + 1) / 2)] }'; }

echo "$("$browser" --version 2>/dev/null | head -n 1), window 640x4080, $rounds rounds, milliseconds from start to screenshot"
printf '| %-28s | %9s | %6s | %6s | %18s | %14s |\n' page bytes best median "median - empty page" "in-page median"
printf '|%s|%s|%s|%s|%s|%s|\n' ------------------------------ ----------- -------- -------- -------------------- ----------------
empty_median=0
for p in "${pages[@]}"; do
    times=() inside=()
    for ((i = 0; i < rounds; i++)); do
        times+=("$(open_ms "$p")")
        inside+=("$(layout_ms "$p")")
    done
    read -r best median <<<"$(stats "${times[@]}")"
    read -r _ in_median <<<"$(stats "${inside[@]}")"
    [ "$p" = "$tmp/empty.html" ] && empty_median=$median
    name=${p##*/}
    printf '| %-28s | %9d | %6d | %6d | %18d | %14d |\n' "${name%.html}" "$(wc -c < "$p")" "$best" "$median" \
        $((median - empty_median)) "$in_median"
done
