#!/usr/bin/env bash
# Pictures of the ANSI art corpus: condrv --rows auto --format png against
# ansilove on the same files, in the same run. Each round renders every file
# once with each program (taking turns, so both see the same machine); the
# figures are the best and the median round, the bytes written and the pixel
# rows drawn.
#
#   bench/render_vs_ansilove.sh [BUILD_DIR] [ROUNDS]
#
# The corpus is $SHARED_DIR/corpus/ansi (default: ../shared beside the
# checkout); ROUNDS defaults to 5. ansilove is installed by scripts/setup-bench.sh
# when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-5}
shared=${SHARED_DIR:-$here/../../shared}
corpus=$shared/corpus/ansi
[ -d "$corpus" ] || { echo "render_vs_ansilove: no corpus at $corpus (set SHARED_DIR)" >&2; exit 1; }
[ -x "$build/bin/condrv" ] || { echo "render_vs_ansilove: $build/bin/condrv missing" >&2; exit 1; }
command -v ansilove >/dev/null || "$here/../scripts/setup-bench.sh"

shopt -s nullglob
files=("$corpus"/*.ans "$corpus"/*.ANS)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/condrv" "$tmp/ansilove"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
render_condrv() {
    for f in "${files[@]}"; do "$build/bin/condrv" --rows auto --format png -o "$tmp/condrv/${f##*/}.png" "$f"; done
}
render_ansilove() {
    for f in "${files[@]}"; do ansilove -q -o "$tmp/ansilove/${f##*/}.png" "$f" >/dev/null; done
}
# The height of a PNG picture: bytes 20-23 of its header.
png_height() { od -An -tu1 -j20 -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'; }

declare -a t_condrv t_ansilove
for ((i = 0; i < rounds; i++)); do
    s=$(now_ms); render_condrv; e=$(now_ms); t_condrv+=($((e - s)))
    s=$(now_ms); render_ansilove; e=$(now_ms); t_ansilove+=($((e - s)))
done
stats() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%d %d", v[1], v[int((NR + 1) / 2)] }'; }
rows_of() { local sum=0 p; for p in "$1"/*.png; do sum=$((sum + $(png_height "$p"))); done; echo "$sum"; }

read -r c_best c_median <<<"$(stats "${t_condrv[@]}")"
read -r a_best a_median <<<"$(stats "${t_ansilove[@]}")"
echo "${#files[@]} files of $corpus, $rounds rounds, milliseconds per round (all files)"
printf '| %-40s | %6s | %6s | %10s | %11s |\n' program best median "PNG bytes" "pixel rows"
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..42})" -------- -------- ------------ -------------
printf '| %-40s | %6d | %6d | %10d | %11d |\n' "condrv --rows auto --format png" "$c_best" "$c_median" \
    "$(cat "$tmp"/condrv/*.png | wc -c)" "$(rows_of "$tmp/condrv")"
printf '| %-40s | %6d | %6d | %10d | %11d |\n' "ansilove $(ansilove -v 2>&1 | head -n 1 | awk '{ print $2 }')" \
    "$a_best" "$a_median" "$(cat "$tmp"/ansilove/*.png | wc -c)" "$(rows_of "$tmp/ansilove")"
awk -v c="$c_median" -v a="$a_median" 'BEGIN { printf "condrv takes %.2fx the time of ansilove (medians)\n", c / a }'
