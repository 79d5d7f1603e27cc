#!/usr/bin/env bash
# The kit's main job: sersetup writes the settings for COM1 at 9600 bps in a
# scratch directory, and serterm runs there with COM1 wired to the demo host,
# serdemo, on a pseudo-terminal. F10 leaves; the scratch directory goes.
# Usage: scripts/demo.sh [BUILD_DIR]   (default: build, beside this script's folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
if [ ! -d "$build/bin" ]; then
  echo "demo: no programs in $build/bin; build first: cmake -S . -B build -G Ninja && cmake --build build" >&2
  exit 1
fi
bin=$(cd "$build/bin" && pwd)
for program in sersetup serterm serdemo; do
  if [ ! -x "$bin/$program" ]; then
    echo "demo: $bin/$program is missing; build first: cmake -S . -B build -G Ninja && cmake --build build" >&2
    exit 1
  fi
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/serkit-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$bin/sersetup" 9600 1
# The command is run by /bin/sh: the path goes in single quotes, and the
# shell makes way for the demo host, which then gets the line's hang-up itself.
quoted="'${bin//\'/\'\\\'\'}/serdemo'"
status=0
"$bin/serterm" --com1 "exec:exec $quoted" || status=$?
exit "$status"
