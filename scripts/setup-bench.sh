#!/usr/bin/env bash
# Installs what the benchmarks need beyond the build: the peer engines, valgrind,
# picocom, tio and hyperfine for the side-by-side runs, GNU time for the memory figures,
# ansilove for the pictures.
set -euo pipefail
"$(dirname "$0")/setup.sh"
packages=(libvterm-dev libtsm-dev valgrind picocom tio hyperfine python3 time ansilove)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
