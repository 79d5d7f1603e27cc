#!/usr/bin/env bash
# Installs the Debian packages the kit needs to build, test and render, when they are missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev libpng-dev zlib1g-dev console-data
          ncurses-bin ncurses-term tmux python3 clang libclang-rt-14-dev
          help2man groff-base dpkg-dev
          dialog socat asciinema libtelnet-dev inetutils-telnetd ser2net
          lrzsz libssh-dev openssh-server openssh-client libtomlplusplus-dev libarchive-dev
          python3-serial)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
